/*
 * Supplies and frees the pages behind MemoryArena. The inline allocate bumps the last page's len
 * and turns to allocate_in_new_page when a request does not fit; add_page then asks the pool, if
 * there is one, or else calloc. Each page's deleter records whether it was mapped, so both kinds
 * can mix in one arena.
 */
#include "sorvane-stacker/memory_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <string>

#include "sorvane-common/fatal.h"
#include "sorvane-stacker/arena_pool.h"

namespace sorvane {

void ArenaPageFree::operator()(uint8_t* p) const {
  if (mapped) {
    ::munmap(p, kArenaPageSize);
  } else {
    std::free(p);
  }
}

std::pair<ArenaPage, ArenaPage> allocate_arena_page_pair() {
  constexpr size_t kBlock = 2 * size_t{kArenaPageSize};
  // Twice the block, then the ends around the aligned block unmapped.
  void* raw = ::mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {allocate_arena_page(), allocate_arena_page()};
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // Four mapped MiB hold an aligned 2 MiB block wherever they start: from 3 MiB the block is 4 to
  // 6 MiB, and 1 MiB is unmapped on each side.
  const uintptr_t block = (start + kBlock - 1) & ~(uintptr_t{kBlock} - 1);
  if (block > start) ::munmap(raw, block - start);
  if (start + 2 * kBlock > block + kBlock) {
    ::munmap(reinterpret_cast<void*>(block + kBlock), start + 2 * kBlock - (block + kBlock));
  }
  // Advice only: without huge pages the block is ordinary memory.
  (void)::madvise(reinterpret_cast<void*>(block), kBlock, MADV_HUGEPAGE);
  auto* first = reinterpret_cast<uint8_t*>(block);
  return {ArenaPage(first, ArenaPageFree{true}), ArenaPage(first + kArenaPageSize, ArenaPageFree{true})};
}

ArenaPage allocate_arena_page() {
  // calloc: the system hands out zeroed pages lazily, so an unused page costs
  // address space only.
  auto* data = static_cast<uint8_t*>(std::calloc(kArenaPageSize, 1));
  if (data == nullptr) fatal("memory arena: out of memory");
  return ArenaPage(data);
}

ArenaPage map_arena_page() {
  void* data = ::mmap(nullptr, kArenaPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return allocate_arena_page();
  return ArenaPage(static_cast<uint8_t*>(data), ArenaPageFree{true});
}

MemoryArena::MemoryArena(std::shared_ptr<ArenaPool> pool) : pool_(std::move(pool)) {
  pages_.reserve(16);
  add_page(false);
}

MemoryArena::~MemoryArena() {
  if (!pool_) return;
  // The pool clears just the first len bytes on reuse, so len must cover every byte written. A
  // moved-from arena has a null pool_ and gives nothing back.
  for (Page& page : pages_) pool_->give_back_page(std::move(page.data), page.len);
}

void MemoryArena::add_page(bool to_fill) {
  // Page 4095 is the last whose number fits the 12 high bits of an Addr.
  if (pages_.size() >= kArenaMaxPages) fatal("memory arena: more than 4096 pages requested");
  pages_.push_back(Page{pool_ ? pool_->take_page(to_fill) : allocate_arena_page(), 0});
}

Addr MemoryArena::allocate_in_new_page(uint32_t size) {
  if (size > kArenaPageSize) fatal("memory arena: allocation of " + std::to_string(size) + " bytes exceeds a page");
  add_page(true);
  // The request takes offset 0, so the address is the page number alone: page 1 gives 0x100000.
  pages_.back().len = size;
  return static_cast<uint32_t>(pages_.size() - 1) << kArenaPageBits;
}

}  // namespace sorvane
