/*
 * Allocates, builds and grows the bucket tables, trading them with the pool when there is one.
 */
#include "sorvane-stacker/arena_hashmap.h"

#include <sys/mman.h>

#include <new>

#include "sorvane-stacker/arena_pool.h"

namespace sorvane {

void* allocate_table_bytes(size_t bytes) {
  if (bytes >= kMappedTableBytes) {
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    return data;
  }
  return ::operator new(bytes);
}

// bytes must equal the size passed to allocate_table_bytes, as it alone decides how the memory is
// released.
void free_table_bytes(void* p, size_t bytes) noexcept {
  if (bytes >= kMappedTableBytes) {
    ::munmap(p, bytes);
  } else {
    ::operator delete(p);
  }
}

SharedArenaHashMap::SharedArenaHashMap(size_t capacity) {
  // Rounds down to a power of two, at least 1, so that mask_ can stand in for a modulo: 1000 gives
  // 512 and mask 511.
  const size_t size = std::bit_floor(std::max<size_t>(capacity, 1));
  table_.assign(size, Bucket{});
  mask_ = static_cast<uint32_t>(size - 1);
}

SharedArenaHashMap::SharedArenaHashMap(Table table) : table_(std::move(table)) {
  mask_ = static_cast<uint32_t>(table_.size() - 1);
}

// map_ must be set up before arena_ moves pool away; the body then reads the pool back from
// arena_.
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
  Table old = pool_ ? pool_->take_table(new_size) : Table(new_size, Bucket{});
  old.swap(table_);
  mask_ = static_cast<uint32_t>(new_size - 1);
  for (const Bucket& b : old) {
    if (b.addr == kNullAddr) continue;
    // The stored hash is enough to place an entry, so no key is read. Probing starts one past the
    // hash position and walks to the first free bucket.
    uint32_t pos = b.hash;
    do {
      pos = (pos + 1) & mask_;
    } while (table_[pos].addr != kNullAddr);
    table_[pos] = b;
  }
  if (pool_) pool_->give_back_table(std::move(old));
}

}  // namespace sorvane
