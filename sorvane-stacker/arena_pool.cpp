#include "sorvane-stacker/arena_pool.h"

#include <cstring>
#include <utility>

namespace sorvane {

ArenaPage ArenaPool::take_page() {
  KeptPage kept;
  {
    std::lock_guard lock(mutex_);
    if (pages_.empty()) return allocate_arena_page();
    kept = std::move(pages_.back());
    pages_.pop_back();
  }
  std::memset(kept.page.get(), 0, kept.used);
  return std::move(kept.page);
}

void ArenaPool::give_back_page(ArenaPage page, uint32_t used) {
  if (!page) return;
  std::lock_guard lock(mutex_);
  pages_.push_back(KeptPage{std::move(page), used});
}

std::vector<SharedArenaHashMap::Bucket> ArenaPool::take_table(size_t buckets) {
  std::vector<SharedArenaHashMap::Bucket> table;
  // A small map never takes a kept table: it would hold a term table's
  // memory for a few buckets.
  if (buckets >= kMinPooledTableBuckets) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < tables_.size(); ++i) {
      if (tables_[i].capacity() < buckets) continue;
      table = std::move(tables_[i]);
      tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  table.assign(buckets, SharedArenaHashMap::Bucket{});
  return table;
}

void ArenaPool::give_back_table(std::vector<SharedArenaHashMap::Bucket> table) {
  if (table.capacity() < kMinPooledTableBuckets) return;
  std::lock_guard lock(mutex_);
  tables_.push_back(std::move(table));
}

void ArenaPool::release_kept() {
  std::vector<KeptPage> pages;
  std::vector<std::vector<SharedArenaHashMap::Bucket>> tables;
  {
    std::lock_guard lock(mutex_);
    pages.swap(pages_);
    tables.swap(tables_);
  }
  // Freed here, outside the lock.
}

size_t ArenaPool::kept_pages() const {
  std::lock_guard lock(mutex_);
  return pages_.size();
}

size_t ArenaPool::kept_tables() const {
  std::lock_guard lock(mutex_);
  return tables_.size();
}

}  // namespace sorvane
