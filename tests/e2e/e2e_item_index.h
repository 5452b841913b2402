#pragma once
// The end-to-end programs' item index: opened as the program opens it,
// filled with what a test needs, committed and published as the program's
// own, so the real search commands find it.
#include <utility>

#include "items/item_index_cells.h"
#include "items/item_schema.h"
#include "sorvane/sorvane.h"

namespace vantrel::e2e {

// `fill(index, writer, fields)` adds the documents; its failure is returned
// and nothing is published.
template <typename Fill>
sorvane::Result<void> publish_item_index(Fill fill) {
  auto index = items::open_item_index();
  if (!index) return sorvane::err(index.error());
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
  if (!writer) return sorvane::err(writer.error().display());
  const auto fields = items::resolve_search_fields(index->schema());
  if (auto filled = fill(*index, *writer, fields); !filled) return filled;
  if (auto committed = writer->commit(); !committed) return sorvane::err(committed.error().display());
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) return sorvane::err(reader.error().display());
  auto& cells = items::item_index_cells();
  cells.set_search_fields(fields);
  cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
  return sorvane::ok();
}

}  // namespace vantrel::e2e
