#include "sorvane-stacker/arena_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace sorvane {

namespace {

// Asks for huge pages over the 2 MiB-aligned stretches of [data, data +
// bytes), memory not yet touched.
void advise_huge_pages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

ArenaPage ArenaPool::take_page(bool to_fill) {
  KeptPage kept;
  {
    std::lock_guard lock(mutex_);
    if (pages_.empty()) {
      if (waiting_) return std::move(waiting_);
      if (!to_fill) return map_arena_page();
    } else {
      kept = std::move(pages_.back());
      pages_.pop_back();
    }
  }
  if (!kept.page) {
    auto [first, second] = allocate_arena_page_pair();
    std::lock_guard lock(mutex_);
    if (!waiting_) waiting_ = std::move(second);
    return std::move(first);
  }
  std::memset(kept.page.get(), 0, kept.used);
  return std::move(kept.page);
}

void ArenaPool::give_back_page(ArenaPage page, uint32_t used) {
  if (!page) return;
  std::lock_guard lock(mutex_);
  pages_.push_back(KeptPage{std::move(page), used});
}

SharedArenaHashMap::Table ArenaPool::take_table(size_t buckets) {
  SharedArenaHashMap::Table table;
  // A small map never takes a kept table: it would hold a term table's
  // memory for a few buckets.
  if (buckets >= kMinPooledTableBuckets) {
    std::lock_guard lock(mutex_);
    // The smallest that fits: a growing table leaves every size it passed
    // through, and a small request must not hold a large table's memory.
    size_t best = tables_.size();
    for (size_t i = 0; i < tables_.size(); ++i) {
      if (tables_[i].capacity() < buckets) continue;
      if (best == tables_.size() || tables_[i].capacity() < tables_[best].capacity()) best = i;
    }
    if (best != tables_.size()) {
      table = std::move(tables_[best]);
      tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
  if (table.capacity() < buckets) {
    table.reserve(buckets);
    advise_huge_pages(table.data(), buckets * sizeof(SharedArenaHashMap::Bucket));
  }
  table.assign(buckets, SharedArenaHashMap::Bucket{});
  return table;
}

void ArenaPool::give_back_table(SharedArenaHashMap::Table table) {
  if (table.capacity() < kMinPooledTableBuckets) return;
  std::lock_guard lock(mutex_);
  tables_.push_back(std::move(table));
}

void ArenaPool::release_kept() {
  std::vector<KeptPage> pages;
  std::vector<SharedArenaHashMap::Table> tables;
  ArenaPage waiting;
  {
    std::lock_guard lock(mutex_);
    pages.swap(pages_);
    tables.swap(tables_);
    waiting.swap(waiting_);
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
