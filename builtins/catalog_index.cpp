/*
 * Puts catalogue records into the item index by two routes that share builtin_record_to_document.
 * One only appends documents to the caller's list and leaves writing them to the caller. The other
 * writes through the published writer, commits, then reloads the reader so that searches see the
 * result.
 */
#include "builtins/catalog_index.h"

#include <mutex>
#include <shared_mutex>

#include "builtins/catalog.h"
#include "platform/log.h"
#include "runtime/fatal.h"
#include "sorvane/sorvane.h"

namespace builtins {

void append_builtin_catalogue_documents(const nlohmann::json& catalogue, const items::SearchFields& fields,
                                        std::vector<sorvane::DefaultDocument>& documents) {
  documents.reserve(documents.size() + catalogue.size());
  for (const auto& record : catalogue) documents.push_back(builtin_record_to_document(record, fields));
}

void index_builtin_catalogue(const nlohmann::json& catalogue, items::ItemIndexCells& cells, std::ostream& out) {
  auto* writer = cells.index_writer();
  const auto* fields = cells.search_fields();
  if (!writer || !fields) runtime::fatal(items::kIndexWriterMissing);
  // Held until the function returns, so the commit and the reload belong to the same turn at the
  // writer.
  std::lock_guard writing(writer->lock);
  for (const auto& record : catalogue) {
    auto added = writer->writer.add_document(builtin_record_to_document(record, *fields));
    if (!added) out << "ERR adding command item to search index -- " << added.error().display() << std::endl;
  }
  if (!writer->writer.commit()) return;
  auto* reader = cells.search_reader();
  // Unlike a missing writer, a missing reader does not stop the program: the documents are already
  // committed, and only the reload and the line are left out.
  if (!reader) return;
  std::unique_lock reloading(reader->lock);
  if (reader->reader.reload()) platform::log_stream(platform::LogLevel::Info, out) << kCommandsInitialized << std::endl;
}

}  // namespace builtins
