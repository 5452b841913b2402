#pragma once
// MemoryArena: a paged bump allocator handing out 32-bit addresses.
//
// An `Addr` is page << 20 | offset: the page number in the high 12 bits and
// the byte offset inside the page in the low 20. Pages are 1 MiB, allocated
// zero-filled, and never move or shrink, so an address stays valid for the
// arena's life. An allocation never crosses a page: when it does not fit in
// the rest of the last page, that rest stays unused and a new page starts
// with the allocation at offset 0. There is no alignment and no freeing.
//
// At most 4096 pages (4 GiB); the writer's memory budget keeps a segment far
// below that, so asking for more is a programming error.
//
// An arena made with an ArenaPool (arena_pool.h) takes its pages from the
// pool and gives them back when it is destroyed.
//
// All reads and writes of multi-byte fields are little-endian and unaligned.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sorvane-common/little_endian.h"

namespace sorvane {

using Addr = uint32_t;

// Marks an empty address field (hash buckets, byte-list heads).
inline constexpr Addr kNullAddr = 0xffffffffu;

inline constexpr uint32_t kArenaPageBits = 20;
inline constexpr uint32_t kArenaPageSize = 1u << kArenaPageBits;  // 1 MiB
inline constexpr uint32_t kArenaMaxPages = 4096;

inline constexpr uint32_t addr_page(Addr a) { return a >> kArenaPageBits; }
inline constexpr uint32_t addr_offset(Addr a) { return a & (kArenaPageSize - 1); }

// Pages come from the allocator, or (`mapped`) are one half of a mapped
// block the pool made for huge pages, unmapped on their own.
struct ArenaPageFree {
  bool mapped = false;
  void operator()(uint8_t* p) const;
};
using ArenaPage = std::unique_ptr<uint8_t, ArenaPageFree>;

// A new zero-filled page of kArenaPageSize bytes.
ArenaPage allocate_arena_page();
// The same, mapped from the system on its own (an ordinary page when it
// cannot be): freeing it gives the memory back at once, whichever thread
// frees it, where the allocator keeps a block that a thread which has since
// ended allocated until another thread reclaims its memory.
ArenaPage map_arena_page();
// Two new zero-filled pages sharing one block of 2 MiB aligned to 2 MiB,
// which the system is asked to back with one huge page: filling them costs
// one page fault instead of 512. Two ordinary pages when no block can be
// mapped.
std::pair<ArenaPage, ArenaPage> allocate_arena_page_pair();

class ArenaPool;

class MemoryArena {
 public:
  // One empty page.
  explicit MemoryArena(std::shared_ptr<ArenaPool> pool = nullptr);
  ~MemoryArena();
  MemoryArena(MemoryArena&&) noexcept = default;
  MemoryArena& operator=(MemoryArena&&) noexcept = default;

  // A fresh block of `size` bytes (at most one page).
  Addr allocate(uint32_t size) {
    Page& last = pages_.back();
    if (last.len + size <= kArenaPageSize) {
      const Addr a = (static_cast<uint32_t>(pages_.size() - 1) << kArenaPageBits) | last.len;
      last.len += size;
      return a;
    }
    return allocate_in_new_page(size);
  }

  uint8_t* ptr(Addr a) { return pages_[addr_page(a)].data.get() + addr_offset(a); }
  const uint8_t* ptr(Addr a) const { return pages_[addr_page(a)].data.get() + addr_offset(a); }
  std::span<const uint8_t> slice(Addr a, uint32_t len) const { return {ptr(a), len}; }

  void write_bytes(Addr a, std::span<const uint8_t> bytes) {
    if (!bytes.empty()) std::memcpy(ptr(a), bytes.data(), bytes.size());
  }
  uint16_t read_u16(Addr a) const { return load_u16_le(ptr(a)); }
  uint32_t read_u32(Addr a) const { return load_u32_le(ptr(a)); }
  void write_u16(Addr a, uint16_t v) { store_u16_le(ptr(a), v); }
  void write_u32(Addr a, uint32_t v) { store_u32_le(ptr(a), v); }

  size_t num_pages() const { return pages_.size(); }
  // Bytes handed out from the last page.
  uint32_t last_page_len() const { return pages_.back().len; }
  // What the arena counts against the writer's budget: pages x 1 MiB once
  // it has more than one, else the bytes handed out rounded up to 4 KiB.
  // An arena's first page is untouched past what it handed out (zero pages
  // the system maps on first write, or a page the pool keeps anyway): a
  // segment writer has eight arenas, most of them empty or holding a few
  // bytes (a column's name), and counting each in full left a 15 MB writer
  // about 1.5 MB for its terms. Later pages are filled, from huge pages.
  size_t mem_usage() const {
    if (pages_.size() == 1) return (size_t{pages_.front().len} + kTouchUnit - 1) / kTouchUnit * kTouchUnit;
    return pages_.size() * size_t{kArenaPageSize};
  }
  const std::shared_ptr<ArenaPool>& pool() const { return pool_; }

 private:
  static constexpr size_t kTouchUnit = 4096;

  struct Page {
    ArenaPage data;
    uint32_t len = 0;
  };

  Addr allocate_in_new_page(uint32_t size);
  // `to_fill`: the page is added because an allocation did not fit, not as
  // the arena's first page, which may stay untouched.
  void add_page(bool to_fill);

  std::shared_ptr<ArenaPool> pool_;
  std::vector<Page> pages_;
};

}  // namespace sorvane
