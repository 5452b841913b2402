#pragma once
// ColumnStats: the statistics header in front of every u64 codec payload,
// and StatsCollector, which gathers them in one pass.
//
// Stored as four engine VInts: min, gcd, amplitude = (max - min) / gcd,
// num_rows. The reader rebuilds max = min + gcd * amplitude (wrapping).
// Invariants: gcd is never 0; gcd divides every (value - min); gcd is 1 when
// there are fewer than two distinct values; min = max = 0 when empty.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-columnar/divider.h"
#include "sorvane-common/io_result.h"

namespace sorvane::columnar {

struct ColumnStats {
  uint64_t gcd = 1;
  uint64_t min = 0;
  uint64_t max = 0;
  uint32_t num_rows = 0;

  uint64_t amplitude() const { return (max - min) / gcd; }
  // Length of the serialized header in bytes.
  size_t num_bytes() const;
  void serialize(std::vector<uint8_t>& out) const;
  // Reads the header from the front of `cursor` and advances past it.
  static IoResult<ColumnStats> deserialize(std::span<const uint8_t>& cursor);

  friend bool operator==(const ColumnStats&, const ColumnStats&) = default;
};

class StatsCollector {
 public:
  void collect(uint64_t value);
  ColumnStats stats() const;

 private:
  std::optional<uint64_t> first_;
  std::optional<uint64_t> gcd_;
  DividerU64 divider_{1};
  uint64_t min_ = UINT64_MAX;
  uint64_t max_ = 0;
  uint32_t count_ = 0;
};

}  // namespace sorvane::columnar
