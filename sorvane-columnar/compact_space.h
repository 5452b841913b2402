#pragma once
// CompactSpace: a dense numbering of the 128-bit values of one column.
//
// The value axis 0 .. 2^128-1 is cut into kept ranges and removed runs
// (blanks). Kept ranges are sorted, disjoint, and numbered consecutively
// from code 1: range k covers values start..end (inclusive) and codes
// compact_start .. compact_start + (end - start); the next range starts at
// the following code (mod 2^32). Code 0 is never given to a value. A column
// stores the code of each value, bit-packed at the width of the largest code.
//
// build_compact_space removes the run below the smallest value, the run
// above the largest, and those holes between neighbouring values (at least
// 3 values long) whose removal pays: holes are staged longest first, and the
// staged set is committed when it lowers the bit width of the amplitude and
// either the width is still above 32 or 36 * (staged holes) is less than
// (bits saved) * (number of values). Holes still staged at the end stay.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/vint.h"  // u128

namespace sorvane::columnar {

inline constexpr u128 kU128Max = ~static_cast<u128>(0);

// Number of significant bits of a 128-bit value (0 for 0).
uint32_t bit_width_u128(u128 v);

// An inclusive run of values removed from the space.
struct ValueRun {
  u128 start;
  u128 end;
  u128 len() const { return end - start + 1; }
};

struct CompactRange {
  u128 start;
  u128 end;  // inclusive
  uint32_t compact_start;
};

struct CodeRange {
  uint32_t lo;
  uint32_t hi;  // inclusive
  friend bool operator==(const CodeRange&, const CodeRange&) = default;
};

class CompactSpace {
 public:
  // The ranges must be sorted, disjoint and numbered as described above.
  explicit CompactSpace(std::vector<CompactRange> ranges) : ranges_(std::move(ranges)) {}

  const std::vector<CompactRange>& ranges() const { return ranges_; }
  // The largest code; 0 when there is no range.
  uint32_t amplitude() const;

  std::optional<uint32_t> value_to_code(u128 value) const;
  // Requires 1 <= code <= amplitude().
  u128 code_to_value(uint32_t code) const;
  // The codes of the values in [lo, hi]; none when no kept value lies there
  // (hi < lo, both bounds in one blank, before the first range or after the
  // last one).
  std::optional<CodeRange> value_range_to_code_range(u128 lo, u128 hi) const;

 private:
  std::vector<CompactRange> ranges_;
};

class CompactSpaceBuilder {
 public:
  explicit CompactSpaceBuilder(std::vector<ValueRun> removed) : removed_(std::move(removed)) {}
  // The complement of the removed runs, numbered from 1; no run (or no kept
  // value) gives the single range 0..0. Overlapping or adjacent runs stop
  // the process.
  CompactSpace finish() &&;

 private:
  std::vector<ValueRun> removed_;
};

// `sorted_distinct`: the column's distinct values, increasing; `num_values`:
// the column's number of values counting repeats.
CompactSpace build_compact_space(std::span<const u128> sorted_distinct, uint32_t num_values);

}  // namespace sorvane::columnar
