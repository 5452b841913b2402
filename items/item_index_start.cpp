/*
 * Builds the start-up documents, then either reopens the kept index whose fingerprint matches them
 * or makes a new one and commits them to it. Both paths meet at the writer and the reader, and the
 * handles are published last, when everything is ready to use.
 */
#include "items/item_index_start.h"

#include <optional>
#include <string>
#include <utility>

#include "items/app_documents.h"
#include "items/item_schema.h"
#include "items/kept_item_index.h"
#include "items/localized_names.h"
#include "platform/start_times.h"
#include "runtime/fatal.h"
#include "sorvane/sorvane.h"

namespace items {

bool start_item_index(const std::vector<AppRecord>& applications, ItemIndexCells& cells, std::ostream& err,
                      sorvane::IndexReader::BeforeInstallHook warm, const std::filesystem::path& kept,
                      const FurtherStartDocuments& further) {
  const auto fields = resolve_search_fields(build_item_schema());
  std::vector<sorvane::DefaultDocument> documents;
  std::string fingerprint;
  {
    platform::StartStep step("documents");
    const auto& languages = user_languages();
    documents.reserve(applications.size());
    for (const auto& record : applications) documents.push_back(startup_app_document(fields, record, languages));
    if (further) further(fields, documents);
    // Taken while the documents are whole: the adding loop moves them away.
    if (!kept.empty()) fingerprint = start_fingerprint(documents);
  }

  std::optional<sorvane::Index> index;
  if (!kept.empty()) {
    platform::StartStep step("reuse");
    // Whatever keeps the kept files from serving is a rebuild, said nowhere.
    if (auto reopened = reopen_kept_item_index(kept, fingerprint)) index = std::move(*reopened);
  }
  // Noted now, because the index has a value on both paths further down.
  const bool reused = index.has_value();
  if (!reused) {
    auto made = open_item_index();
    if (!made) runtime::fatal("Failed to create search index: " + made.error());
    index = std::move(*made);
  }
  auto writer = sorvane::IndexWriter::new_with_budget(*index, kItemIndexWriterBudget);
  if (!writer) runtime::fatal("Failed to create index writer: " + writer.error().display());
  // Set before the other handles, so whoever finds a reader or writer also finds the fields.
  cells.set_search_fields(fields);

  // A reused index already holds the documents; a new one shows them only after its commit.
  bool visible = reused;
  if (!reused) {
    {
      platform::StartStep step("adding");
      for (auto& document : documents) {
        auto added = writer->add_document(std::move(document));
        if (!added) err << "ERR adding app to search index -- " << added.error().display() << '\n';
      }
    }
    platform::StartStep step("commit");
    // A failed keep leaves the next start to rebuild, as this one did.
    visible = writer->commit().ok();
    // Kept only after a successful commit, so the fingerprint never stands for documents that the
    // files lack.
    if (visible && !kept.empty()) (void)keep_item_index(*index, kept, fingerprint);
  }

  platform::StartStep step("reader");
  auto reader = sorvane::IndexReader::open(*index, warm);
  if (!reader) runtime::fatal("Failed to create index reader: " + reader.error().display());
  // The reader runs the hook on each reload's searcher; the first is ours.
  if (warm) warm(*reader->searcher());
  // Moves all three away, so nothing below may use them.
  cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
  return visible;
}

}  // namespace items
