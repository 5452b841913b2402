#pragma once
// BlockAddr: where one SSTable block lies (start = offset of its u32
// length, end = offset just after its last byte, both counted from the first
// byte of the table) and the ordinal of its first key.

#include <cstdint>

namespace sorvane {

struct BlockAddr {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t first_ordinal = 0;

  bool operator==(const BlockAddr&) const = default;
};

// The value of a range-valued SSTable (a column's byte range).
struct SSTableRange {
  uint64_t start = 0;
  uint64_t end = 0;

  bool operator==(const SSTableRange&) const = default;
};

// What an SSTable's values are: nothing (term dictionaries), byte ranges
// (the column directory), or block addresses (the version 2 index, read
// only).
enum class SSTableValueKind : uint8_t { Void, Range, BlockAddr };

}  // namespace sorvane
