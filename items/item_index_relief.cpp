/*
 * Gives the memory relief its four functions over the writer and the index. They capture the cells
 * by reference, so the cells must outlive them.
 */
#include "items/item_index_relief.h"

#include "sorvane/sorvane.h"

namespace items {

ItemIndexRelief item_index_relief(const ItemIndexCells& cells) {
  ItemIndexRelief relief;
  relief.try_lock_writer = [&cells] {
    auto* writer = cells.index_writer();
    return writer && writer->lock.try_lock();
  };
  relief.unlock_writer = [&cells] {
    // Handles are never cleared once set, so this is the same cell whose lock was taken.
    if (auto* writer = cells.index_writer()) writer->lock.unlock();
  };
  relief.remove_unused_files = [&cells]() -> sorvane::Result<void> {
    auto* writer = cells.index_writer();
    if (!writer) return sorvane::err(kIndexWriterMissing);
    auto removed = writer->writer.garbage_collect_files().wait();
    if (!removed) return sorvane::err(removed.error().display());
    return sorvane::ok();
  };
  relief.item_index_set = [&cells] { return cells.item_index() != nullptr; };
  return relief;
}

}  // namespace items
