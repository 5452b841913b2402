/*
 * Builds the search index from the scanned applications and hands its parts to the shared cells; a
 * later call adds the built-in items through those same cells. The first pass holds index, writer
 * and reader as locals and takes no lock before moving them out. The second reaches them through
 * the cells, so it works under their locks.
 */
#include "app/item_index_start.h"

#include <mutex>
#include <shared_mutex>
#include <string>

#include "builtins/catalog.h"
#include "items/app_documents.h"
#include "items/item_schema.h"
#include "runtime/fatal.h"

namespace app {

void start_item_index(const std::vector<items::AppRecord>& applications, items::ItemIndexCells& cells,
                      std::ostream& err) {
  auto index = items::open_item_index();
  if (!index) runtime::fatal("Failed to create search index: " + index.error());
  auto writer = sorvane::IndexWriter::new_with_budget(*index, kItemIndexWriterBudget);
  if (!writer) runtime::fatal("Failed to create index writer: " + writer.error().display());
  const auto fields = items::resolve_search_fields(index->schema());
  cells.set_search_fields(fields);

  items::index_scanned_applications(applications, *writer, fields, err);
  (void)writer->commit();

  // Opened after the commit, so the reader's first view can already hold the application documents
  // without a reload.
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) runtime::fatal("Failed to create index reader: " + reader.error().display());
  // All three are moved out, so the locals must not be used past this call.
  cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
}

void index_builtin_catalogue(const nlohmann::json& catalogue, items::ItemIndexCells& cells, std::ostream& out) {
  auto* writer = cells.index_writer();
  const auto* fields = cells.search_fields();
  if (!writer || !fields) runtime::fatal(items::kIndexWriterMissing);
  std::lock_guard writing(writer->lock);
  for (const auto& record : catalogue) {
    auto added = writer->writer.add_document(builtins::builtin_record_to_document(record, *fields));
    if (!added) out << "ERR adding command item to search index -- " << added.error().display() << std::endl;
  }
  if (!writer->writer.commit()) return;
  auto* reader = cells.search_reader();
  if (!reader) return;
  // The writer's lock is still held here, until the function returns, so no other holder of that
  // lock can commit between this commit and the reload.
  std::unique_lock reloading(reader->lock);
  if (reader->reader.reload()) out << kCommandsInitialized << std::endl;
}

}  // namespace app
