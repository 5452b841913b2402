#pragma once
// What other subsystems offer the memory relief (memory_relief/): the item
// index's writer and garbage collection, and the count of running media
// downloads. Their owners bind them at install; the relief stops the program
// when it reaches one that nothing bound.
#include <cstddef>
#include <functional>

#include "runtime/hooks.h"
#include "sorvane-common/result.h"

namespace runtime {

// What the item index offers the relief once its handles exist.
struct IndexRelief {
  // The writer's lock (INDEX_WRITER), taken only when free at this moment.
  std::function<bool()> try_lock_writer = {};
  std::function<void()> unlock_writer = {};
  // Deletes the index files no segment uses and waits for the answer; called
  // with the writer's lock held.
  std::function<sorvane::Result<void>()> remove_unused_files = {};
  // Whether ITEM_INDEX is set.
  std::function<bool()> item_index_set = {};
};

struct MemoryReliefHooks {
  RequiredHook<IndexRelief> index{"the item index's memory relief"};
  // The number of running media downloads (ACTIVE_MEDIA_DOWNLOADS), read
  // under the list's lock.
  RequiredHook<std::function<std::size_t()>> running_media_downloads{"the running media download count"};
};

}  // namespace runtime
