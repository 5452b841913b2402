#pragma once
// What the memory relief may do with the item index between uses: while
// INDEX_WRITER is free at this moment, delete the index files no segment
// uses any longer. Every function reads the handles when called, so the
// relief may be bound before start-up publishes them: an unset writer is
// never free and an unset ITEM_INDEX reads as not set.
#include <functional>

#include "items/item_index_cells.h"
#include "sorvane-common/result.h"

namespace items {

struct ItemIndexRelief {
  // Takes INDEX_WRITER's lock only when it is free now; unlock_writer
  // releases it.
  std::function<bool()> try_lock_writer;
  std::function<void()> unlock_writer;
  // With the lock held: deletes the unused files and waits for the answer
  // (the engine's error text on failure).
  std::function<sorvane::Result<void>()> remove_unused_files;
  // Whether ITEM_INDEX is set.
  std::function<bool()> item_index_set;
};

ItemIndexRelief item_index_relief(const ItemIndexCells& cells = item_index_cells());

}  // namespace items
