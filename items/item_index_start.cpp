#include "items/item_index_start.h"

#include "items/app_documents.h"
#include "items/item_schema.h"
#include "platform/start_times.h"
#include "runtime/fatal.h"
#include "sorvane/sorvane.h"

namespace items {

void start_item_index(const std::vector<AppRecord>& applications, ItemIndexCells& cells, std::ostream& err,
                      sorvane::IndexReader::BeforeInstallHook warm) {
  auto index = open_item_index();
  if (!index) runtime::fatal("Failed to create search index: " + index.error());
  auto writer = sorvane::IndexWriter::new_with_budget(*index, kItemIndexWriterBudget);
  if (!writer) runtime::fatal("Failed to create index writer: " + writer.error().display());
  const auto fields = resolve_search_fields(index->schema());
  cells.set_search_fields(fields);

  {
    platform::StartStep step("documents");
    index_scanned_applications(applications, *writer, fields, err);
  }
  {
    platform::StartStep step("commit");
    (void)writer->commit();
  }

  platform::StartStep step("reader");
  auto reader = sorvane::IndexReader::open(*index, warm);
  if (!reader) runtime::fatal("Failed to create index reader: " + reader.error().display());
  // The reader runs the hook on each reload's searcher; the first is ours.
  if (warm) warm(*reader->searcher());
  cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
}

}  // namespace items
