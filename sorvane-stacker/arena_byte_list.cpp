/*
 * Appends to and reads back a chain of arena blocks whose sizes follow from their number alone, so
 * no size is stored.
 */
#include "sorvane-stacker/arena_byte_list.h"

#include <algorithm>

namespace sorvane {

void ArenaByteList::write_slow(MemoryArena& arena, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // Ten bytes written to an empty list allocate 8 + 4 and then 16 + 4: eight bytes go to the
    // first block and two to the second, leaving remaining at 14.
    if (remaining == 0) {
      block_count = static_cast<uint16_t>(block_count + 1);
      const uint32_t size = block_size(block_count);
      const Addr block = arena.allocate(size + 4);
      if (head == kNullAddr) {
        head = block;
      } else {
        // `tail` sits right after the full block's data: its link field.
        arena.write_u32(tail, block);
      }
      tail = block;
      remaining = static_cast<uint16_t>(size);
    }
    const size_t n = std::min<size_t>(remaining, bytes.size());
    std::memcpy(arena.ptr(tail), bytes.data(), n);
    tail += static_cast<uint32_t>(n);
    remaining = static_cast<uint16_t>(remaining - n);
    bytes = bytes.subspan(n);
  }
}

void ArenaByteList::write_vint_slow(MemoryArena& arena, uint32_t value) {
  std::array<uint8_t, kMaxVIntBytes> buf;
  const size_t n = encode_vint(value, buf);
  write(arena, std::span<const uint8_t>(buf.data(), n));
}

void ArenaByteList::read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const {
  if (head == kNullAddr) return;
  Addr block = head;
  // Blocks before the last are full, so their link directly follows their data. The last block's
  // link is not yet written and must not be followed.
  for (uint32_t n = 3; n < block_count; ++n) {
    const uint32_t size = block_size(n);
    const uint8_t* p = arena.ptr(block);
    out.insert(out.end(), p, p + size);
    block = load_u32_le(p + size);
  }
  const uint32_t used = block_size(block_count) - remaining;
  const uint8_t* p = arena.ptr(block);
  out.insert(out.end(), p, p + used);
}

}  // namespace sorvane
