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
  // Straight into the current block when any u32 VInt fits there (one
  // byte for most deltas and positions); the bytes are spread over blocks
  // otherwise.
  [[gnu::always_inline]] void write_vint(MemoryArena& arena, uint32_t value) {
    if (remaining >= kMaxU32VIntBytes) {
      uint8_t* p = arena.ptr(tail);
      uint32_t n = 0;
      while (value >= 128) {
        p[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
      }
      p[n++] = static_cast<uint8_t>(value | 0x80);
      tail += n;
      remaining = static_cast<uint16_t>(remaining - n);
      return;
    }
    write_vint_slow(arena, value);
  }
  [[gnu::always_inline]] void write_byte(MemoryArena& arena, uint8_t b) {
    if (remaining != 0) {
      *arena.ptr(tail) = b;
      ++tail;
      remaining = static_cast<uint16_t>(remaining - 1);
      return;
    }
    write_slow(arena, std::span<const uint8_t>(&b, 1));
  }

  // Appends every byte of the list to `out` (the caller clears it first).
  void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const;

  bool is_empty() const { return head == kNullAddr; }

 private:
  static constexpr uint32_t kMaxU32VIntBytes = 5;

  void write_slow(MemoryArena& arena, std::span<const uint8_t> bytes);
  void write_vint_slow(MemoryArena& arena, uint32_t value);
};
static_assert(sizeof(ArenaByteList) == 12);

}  // namespace sorvane
