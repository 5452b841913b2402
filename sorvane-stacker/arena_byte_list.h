#pragma once
// ArenaByteList: an append-only byte sequence in a MemoryArena, kept as a
// 12-byte header inside a hash-map value.
//
// Header (packed, little-endian): u32 head (Addr of the first block,
// kNullAddr while empty), u32 tail (Addr of the next byte to write), u16
// remaining (bytes free in the current block), u16 block_count (starts at
// 2). Block number n = 3, 4, ... holds 2^min(n, 15) data bytes (8, 16, ...,
// 32768, 32768, ...) followed by 4 bytes that receive the u32 LE Addr of the
// next block once it exists. A rare term thus costs 12 arena bytes for its
// first block; a frequent one needs few links. One logical item (a VInt) may
// be split across two blocks.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sorvane-common/vint.h"
#include "sorvane-stacker/memory_arena.h"

namespace sorvane {

struct [[gnu::packed]] ArenaByteList {
  Addr head = kNullAddr;
  Addr tail = kNullAddr;
  uint16_t remaining = 0;
  uint16_t block_count = 2;

  static constexpr uint32_t block_size(uint32_t n) { return 1u << (n < 15 ? n : 15); }

  void write(MemoryArena& arena, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;  // an empty span may have no data pointer at all
    if (bytes.size() <= remaining) {
      // The common case: the bytes fit in the current block.
      std::memcpy(arena.ptr(tail), bytes.data(), bytes.size());
      tail += static_cast<uint32_t>(bytes.size());
      remaining = static_cast<uint16_t>(remaining - bytes.size());
      return;
    }
    write_slow(arena, bytes);
  }
  void write_vint(MemoryArena& arena, uint32_t value) {
    std::array<uint8_t, kMaxVIntBytes> buf;
    const size_t n = encode_vint(value, buf);
    write(arena, std::span<const uint8_t>(buf.data(), n));
  }
  void write_byte(MemoryArena& arena, uint8_t b) { write(arena, std::span<const uint8_t>(&b, 1)); }

  // Appends every byte of the list to `out` (the caller clears it first).
  void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const;

  bool is_empty() const { return head == kNullAddr; }

 private:
  void write_slow(MemoryArena& arena, std::span<const uint8_t> bytes);
};
static_assert(sizeof(ArenaByteList) == 12);

}  // namespace sorvane
