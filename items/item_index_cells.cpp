#include "items/item_index_cells.h"

#include <utility>

#include "sorvane/sorvane.h"

namespace items {

ItemIndexCells::ItemIndexCells() = default;
ItemIndexCells::~ItemIndexCells() = default;

void ItemIndexCells::publish(sorvane::IndexReader reader, sorvane::Index index, sorvane::IndexWriter writer) {
  search_reader_.set(std::make_unique<SearchReader>(std::move(reader)));
  item_index_.set(std::make_unique<sorvane::Index>(std::move(index)));
  index_writer_.set(std::make_unique<IndexWriterCell>(std::move(writer)));
}

ItemIndexCells& item_index_cells() {
  // Never destroyed: at quit the writer is neither committed nor joined.
  static auto* cells = new ItemIndexCells;
  return *cells;
}

}  // namespace items
