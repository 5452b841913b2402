#include "sorvane-stacker/arena_hashmap.h"

namespace sorvane {

SharedArenaHashMap::SharedArenaHashMap(size_t capacity) {
  const size_t size = std::bit_floor(std::max<size_t>(capacity, 1));
  table_.assign(size, Bucket{});
  mask_ = static_cast<uint32_t>(size - 1);
}

void SharedArenaHashMap::resize() {
  const size_t new_size = std::max<size_t>(8, table_.size() * 2);
  std::vector<Bucket> old(new_size, Bucket{});
  old.swap(table_);
  mask_ = static_cast<uint32_t>(new_size - 1);
  for (const Bucket& b : old) {
    if (b.addr == kNullAddr) continue;
    uint32_t pos = b.hash;
    do {
      pos = (pos + 1) & mask_;
    } while (table_[pos].addr != kNullAddr);
    table_[pos] = b;
  }
}

}  // namespace sorvane
