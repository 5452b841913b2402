#pragma once
// The item index subsystem: the one index of everything the launcher finds,
// its schema and shared handles, the texts derived from item names, and the
// look-ups, deletions and listings over it, and the English word lists of
// its analyzers.
#include <functional>

#include "items/item_index_cells.h"
#include "items/item_index_relief.h"
#include "items/item_lookup.h"
#include "items/item_schema.h"
#include "items/item_tokenizers.h"
#include "items/name_derivations.h"
#include "items/word_lists.h"
#include "runtime/services.h"

namespace items {

// What the item index's bindings need from subsystems that do not exist yet.
// An empty hook reports on standard error that it is not available and does
// nothing.
struct ItemIndexHooks {
  // Indexes the bookmarks of every enabled browser again.
  std::function<void()> reindex_browsers;
};

// Binds the application list commands and hands the kind delete to the
// browser settings (a delete that fails skips the bookmark re-index), over
// `cells`.
void bind_item_index(runtime::Services& services, ItemIndexCells& cells, ItemIndexHooks hooks);

// bind_item_index over the program's handles. Nothing fills the index here:
// start-up publishes it.
void install_items(runtime::Services& services);

}  // namespace items
