#pragma once
// The stored form of a 128-bit (IP address) column's values, and its readers.
//
// Values part, in order:
//   VInt N (number of values) | u8 codec code, 1 = compact space
//   codes: N codes of W bits (bit-packer layout), ceil(N * W / 8) bytes
//   8 zero bytes (so the last code can be read with one 8-byte load)
//   WideVInt min | WideVInt max | VInt N | u8 W | VInt M (number of ranges) |
//     M times: WideVInt (start - previous end, 0 before the first range),
//              WideVInt (end - start)
//   u32 LE H: byte length of the 8 zero bytes and the fields after them
// W is the bit width of the largest code (<= 32); compact starts are rebuilt
// from the range lengths. Value i is the value whose code sits at position i.
//
// Opening checks every length, width, range and code, so damaged bytes are
// refused as invalid data and no read leaves them. Readers:
//   compact_space_u128_values   ColumnValues<u128>
//   compact_space_ip_values     ColumnValues<Ipv6Addr> (16 bytes, big-endian)
//   compact_space_code_values   ColumnValues<u64>: the codes themselves, for
//                               sorting; a code range starting at 0 or past the
//                               last code selects nothing

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-bitpacker/bit_packer.h"
#include "sorvane-bitpacker/bit_unpacker.h"
#include "sorvane-columnar/column_values.h"
#include "sorvane-columnar/compact_space.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

using Ipv6Addr = std::array<uint8_t, 16>;

inline constexpr uint8_t kCompactSpaceCodec = 1;

// One pass over 128-bit values.
class U128Iterator {
 public:
  virtual ~U128Iterator() = default;
  virtual std::optional<u128> next() = 0;
};

// 128-bit values in row order, walkable more than once.
class U128ValuesSource {
 public:
  virtual ~U128ValuesSource() = default;
  virtual std::unique_ptr<U128Iterator> iter() const = 0;
};

// Builds the compact space of `values` (in row order) and writes the values
// part, in two passes: the first gathers the distinct values (only those
// are kept) and counts them all, the second writes the codes. A value the
// space cannot code would be this writer's own fault; it is reported as
// invalid data "Could not convert value to compact_space. This is a bug.".
// More than 2^32 - 1 values are refused as invalid input.
IoResult<void> serialize_u128_compact_column(const U128ValuesSource& values, Writer& out);
IoResult<void> serialize_u128_compact_column(std::span<const u128> values, Writer& out);

// The decoded values part, shared by the typed readers.
class CompactSpaceColumn {
 public:
  uint32_t num_vals() const { return num_vals_; }
  u128 min_value() const { return min_; }
  u128 max_value() const { return max_; }
  const CompactSpace& space() const { return space_; }
  uint8_t num_bits() const { return unpacker_.num_bits(); }

  uint32_t code_at(uint32_t idx) const { return static_cast<uint32_t>(unpacker_.get(idx, codes_)); }
  u128 value_at(uint32_t idx) const { return space_.code_to_value(code_at(idx)); }

  // Positions in [start, min(end, N)) whose value lies in [lo, hi], replacing
  // `output`; returns without touching `output` when no kept value lies in
  // [lo, hi].
  void rows_in_value_range(u128 lo, u128 hi, uint32_t start, uint32_t end, std::vector<uint32_t>& output) const;
  // The same over an inclusive code range.
  void rows_in_code_range(uint32_t lo, uint32_t hi, uint32_t start, uint32_t end, std::vector<uint32_t>& output) const;

 private:
  friend IoResult<std::shared_ptr<const CompactSpaceColumn>> open_u128_compact_column(OwnedBytes values_part);
  CompactSpaceColumn(OwnedBytes owner, std::span<const uint8_t> codes, BitUnpacker unpacker, u128 min, u128 max,
                     CompactSpace space, uint32_t num_vals)
      : owner_(std::move(owner)),
        codes_(codes),
        unpacker_(unpacker),
        min_(min),
        max_(max),
        space_(std::move(space)),
        num_vals_(num_vals) {}

  OwnedBytes owner_;
  std::span<const uint8_t> codes_;  // the codes and the 8 zero bytes after them
  BitUnpacker unpacker_;
  u128 min_;
  u128 max_;
  CompactSpace space_;
  uint32_t num_vals_;
};

// Opens the values part (from the VInt N to the end of H).
IoResult<std::shared_ptr<const CompactSpaceColumn>> open_u128_compact_column(OwnedBytes values_part);

Ipv6Addr ip_from_u128(u128 value);
u128 ip_to_u128(const Ipv6Addr& addr);

std::shared_ptr<const ColumnValues<u128>> compact_space_u128_values(std::shared_ptr<const CompactSpaceColumn> column);
std::shared_ptr<const ColumnValues<Ipv6Addr>> compact_space_ip_values(std::shared_ptr<const CompactSpaceColumn> column);
std::shared_ptr<const ColumnValues<uint64_t>> compact_space_code_values(
    std::shared_ptr<const CompactSpaceColumn> column);

}  // namespace sorvane::columnar
