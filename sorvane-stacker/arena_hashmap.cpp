#include "sorvane-stacker/arena_hashmap.h"

#include "sorvane-stacker/arena_pool.h"

namespace sorvane {

SharedArenaHashMap::SharedArenaHashMap(size_t capacity) {
  const size_t size = std::bit_floor(std::max<size_t>(capacity, 1));
  table_.assign(size, Bucket{});
  mask_ = static_cast<uint32_t>(size - 1);
}

SharedArenaHashMap::SharedArenaHashMap(std::vector<Bucket> table) : table_(std::move(table)) {
  mask_ = static_cast<uint32_t>(table_.size() - 1);
}

ArenaHashMap::ArenaHashMap(size_t capacity, std::shared_ptr<ArenaPool> pool)
    : map_(pool ? SharedArenaHashMap(pool->take_table(std::bit_floor(std::max<size_t>(capacity, 1))))
                : SharedArenaHashMap(capacity)),
      arena_(std::move(pool)) {
  map_.set_pool(arena_.pool().get());
}

ArenaHashMap::~ArenaHashMap() {
  if (const auto& pool = arena_.pool()) pool->give_back_table(std::move(map_).release_table());
}

void SharedArenaHashMap::resize() {
  const size_t new_size = std::max<size_t>(8, table_.size() * 2);
  std::vector<Bucket> old = pool_ ? pool_->take_table(new_size) : std::vector<Bucket>(new_size, Bucket{});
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
  if (pool_) pool_->give_back_table(std::move(old));
}

}  // namespace sorvane
