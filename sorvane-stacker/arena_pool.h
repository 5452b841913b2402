#pragma once
// ArenaPool: the pages and hash tables of destroyed arenas and maps, kept
// for the next ones.
//
// A segment writer's arenas and term table are megabytes that are freed
// when its segment is done. The allocator hands blocks that large back to
// the system, so the next segment paid a page fault for every 4 KiB it
// touched again, most of a small segment's indexing time. Arenas and maps
// made with a pool take their pages and tables from it and give them back
// when they are destroyed; a writer building segment after segment reuses
// the same memory.
//
// - A page comes out zero-filled like a new one: a kept page is cleared over
//   the bytes its arena had handed out (the rest was never written).
// - A table comes out with every bucket empty; the smallest kept table whose
//   capacity holds the buckets asked for is used. A map made with a pool
//   also grows through it: the larger table comes from the pool and the
//   outgrown one goes back, so a writer's next segment finds every size its
//   term table passes through. Tables under
//   kMinPooledTableBuckets buckets are neither kept nor served from the
//   pool (the small maps of the fast-field columns would only crowd it).
// - New pages an arena is about to fill come in pairs from one block the
//   system is asked to back with a huge page (allocate_arena_page_pair):
//   one page fault for 2 MiB instead of one per 4 KiB. The second page of a
//   pair waits in the pool for the next request; an arena's first page,
//   which may never be written, is one mapped on its own (or that waiting
//   page).
// - A new table is advised onto huge pages too, where it spans them; a large
//   table is mapped on its own (kMappedTableBytes).
// - So whatever the pool frees goes back to the system at once, although
//   the workers that made it have often ended by then (a writer's workers
//   end at every commit): the allocator would keep a block a thread that
//   has ended allocated until another thread reclaims that memory.
// - Everything given back is kept until the pool is destroyed or emptied
//   with release_kept(), so the pool holds at most what its users had at
//   one time. A writer whose burst of segments is over (a whole crawl
//   indexed) releases it: later segments are small and the kept megabytes
//   would only sit in the process.
//
// Safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sorvane-stacker/arena_hashmap.h"
#include "sorvane-stacker/memory_arena.h"

namespace sorvane {

inline constexpr size_t kMinPooledTableBuckets = 1024;

class ArenaPool {
 public:
  // A zero-filled page of kArenaPageSize bytes; `to_fill`: the arena is
  // about to write into it.
  ArenaPage take_page(bool to_fill = false);
  // `used`: how many leading bytes of the page may have been written.
  void give_back_page(ArenaPage page, uint32_t used);

  // A table of `buckets` empty buckets (a power of two).
  SharedArenaHashMap::Table take_table(size_t buckets);
  void give_back_table(SharedArenaHashMap::Table table);

  // Frees every kept page and table, and a pair's waiting page; memory
  // taken from the pool and not yet given back is untouched.
  void release_kept();

  // Pages given back and kept (a pair's waiting page is not one).
  size_t kept_pages() const;
  size_t kept_tables() const;

 private:
  struct KeptPage {
    ArenaPage page;
    uint32_t used = 0;
  };
  mutable std::mutex mutex_;
  std::vector<KeptPage> pages_;
  // The unused second page of the last pair; never written.
  ArenaPage waiting_;
  std::vector<SharedArenaHashMap::Table> tables_;
};

}  // namespace sorvane
