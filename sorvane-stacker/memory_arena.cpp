#include "sorvane-stacker/memory_arena.h"

#include <string>

#include "sorvane-common/fatal.h"
#include "sorvane-stacker/arena_pool.h"

namespace sorvane {

ArenaPage allocate_arena_page() {
  // calloc: the system hands out zeroed pages lazily, so an unused page costs
  // address space only.
  auto* data = static_cast<uint8_t*>(std::calloc(kArenaPageSize, 1));
  if (data == nullptr) fatal("memory arena: out of memory");
  return ArenaPage(data);
}

MemoryArena::MemoryArena(std::shared_ptr<ArenaPool> pool) : pool_(std::move(pool)) {
  pages_.reserve(16);
  add_page();
}

MemoryArena::~MemoryArena() {
  if (!pool_) return;
  for (Page& page : pages_) pool_->give_back_page(std::move(page.data), page.len);
}

void MemoryArena::add_page() {
  if (pages_.size() >= kArenaMaxPages) fatal("memory arena: more than 4096 pages requested");
  pages_.push_back(Page{pool_ ? pool_->take_page() : allocate_arena_page(), 0});
}

Addr MemoryArena::allocate_in_new_page(uint32_t size) {
  if (size > kArenaPageSize) fatal("memory arena: allocation of " + std::to_string(size) + " bytes exceeds a page");
  add_page();
  pages_.back().len = size;
  return static_cast<uint32_t>(pages_.size() - 1) << kArenaPageBits;
}

}  // namespace sorvane
