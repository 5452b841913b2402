#include "files/cloud_folders.h"

#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "items/items.h"
#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace fs = std::filesystem;

namespace files {
namespace {

std::unique_ptr<sorvane::Query> term(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::TermQuery>(sorvane::Term::from_field_text(field, text),
                                              sorvane::RecordOption::Basic);
}

std::unique_ptr<sorvane::Query> any_of(std::vector<sorvane::BooleanQuery::Subquery> clauses) {
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses), 1);
}

// File and dir documents at `folder` or below it. The prefix carries the
// "/" so that a sibling whose name begins with the folder's is not taken.
// The expansion is not capped: the terms of documents deleted in an earlier
// round stay in the dictionary until a merge, and a cap would spend itself
// on them and hide the documents still to remove.
std::unique_ptr<sorvane::Query> folder_query(const items::SearchFields& f, std::string_view folder) {
  auto below = std::make_unique<sorvane::PhrasePrefixQuery>(
      std::vector<sorvane::Term>{sorvane::Term::from_field_text(f.path, std::string(folder) + "/")});
  below->set_max_expansions(std::numeric_limits<std::uint32_t>::max());
  std::vector<sorvane::BooleanQuery::Subquery> path, kind, both;
  path.emplace_back(sorvane::Occur::Should, term(f.path, folder));
  path.emplace_back(sorvane::Occur::Should, std::move(below));
  kind.emplace_back(sorvane::Occur::Should, term(f.kind, "File"));
  kind.emplace_back(sorvane::Occur::Should, term(f.kind, "dir"));
  both.emplace_back(sorvane::Occur::Must, any_of(std::move(path)));
  both.emplace_back(sorvane::Occur::Must, any_of(std::move(kind)));
  return std::make_unique<sorvane::BooleanQuery>(std::move(both));
}

// The stored paths of the hits; every path is read before anything is
// deleted, so a failed fetch leaves the index as it was.
sorvane::Result<std::vector<std::string>> hit_paths(const sorvane::Searcher& searcher,
                                                    const std::vector<sorvane::ScoredHit>& hits, sorvane::Field path) {
  std::vector<std::string> paths;
  paths.reserve(hits.size());
  for (const auto& hit : hits) {
    auto doc = searcher.fetch_document(hit.key);
    if (!doc) return sorvane::err(doc.error().display());
    for (const auto& entry : doc->entries()) {
      if (entry.field() != path) continue;
      if (auto text = items::doc_value_as_text(doc->read_value(entry.addr()))) paths.push_back(std::move(*text));
      break;
    }
  }
  return paths;
}

sorvane::Result<fs::path> home_folder(std::string_view relative) {
  auto home = platform::paths().home_dir();
  if (!home) return sorvane::err(home.error());
  return *home / relative;
}

void index_cloud_folder(std::string_view relative, const CloudFolderContext& context) {
  auto folder = home_folder(relative);
  if (!folder) {
    std::cerr << kFileIndexError << folder.error() << "\n";
    return;
  }
  index_folder_tree_with_content(items::utf8_lossy(folder->string()), context.tree, context.deep);
}

void unindex_cloud_folder(std::string_view relative, std::string_view failure, const CloudFolderContext& context) {
  auto folder = home_folder(relative);
  if (!folder) {
    std::cerr << failure << folder.error() << "\n";
    return;
  }
  auto& cells = context.tree.cells;
  if (!cells.item_index()) {
    std::cerr << "Search index not initialized\n";
    return;
  }
  if (!cells.index_writer()) {
    std::cerr << "write not initialized\n";
    return;
  }
  if (!cells.search_reader()) {
    std::cerr << "read not initialized\n";
    return;
  }
  if (auto removed = remove_folder_documents(items::utf8_lossy(folder->string()), cells, context.removal_round_hits);
      !removed) {
    std::cerr << kFileIndexError << removed.error() << "\n";
  }
}

}  // namespace

sorvane::Result<std::size_t> remove_folder_documents(std::string_view folder, items::ItemIndexCells& cells,
                                                     std::size_t round_hits, std::ostream* progress) {
  const auto* fields = cells.search_fields();
  auto* writer = cells.index_writer();
  auto* reader = cells.search_reader();
  if (!fields) return sorvane::err(items::kSearchFieldsMissing);
  if (!writer) return sorvane::err(items::kIndexWriterMissing);
  if (!reader) return sorvane::err(items::kSearchReaderMissing);
  const auto query = folder_query(*fields, folder);

  std::lock_guard write_lock(writer->lock);
  std::size_t removed = 0;
  for (;;) {
    std::shared_ptr<const sorvane::Searcher> searcher;
    {
      std::shared_lock read_lock(reader->lock);
      searcher = reader->reader.searcher();
    }
    auto hits = sorvane::search_top_docs(*searcher, *query, round_hits, 0);
    if (!hits) return sorvane::err(hits.error().display());
    if (hits->empty()) break;
    auto paths = hit_paths(*searcher, *hits, fields->path);
    if (!paths) return paths.take_err();

    if (progress) *progress << "Hiding " << hits->size() << " items ..." << std::endl;
    for (const auto& path : *paths)
      items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->path, path));
    if (auto committed = writer->writer.commit(); !committed) return sorvane::err(committed.error().display());
    {
      std::unique_lock read_lock(reader->lock);
      (void)reader->reader.reload();  // a failed reload shows the deletes at the next one
    }
    removed += paths->size();
    // A round that found less than it could have found them all.
    if (hits->size() < round_hits) break;
  }
  return removed;
}

CloudFolderContext program_cloud_folder_context() {
  return CloudFolderContext{program_folder_tree_context(), program_deep_index_context(), kRemovalRoundHits};
}

void index_icloud_drive_task(const CloudFolderContext& context) { index_cloud_folder(kICloudDriveFolder, context); }

void index_cloud_storage_task(const CloudFolderContext& context) { index_cloud_folder(kCloudStorageFolder, context); }

void unindex_icloud_drive_task(const CloudFolderContext& context) {
  unindex_cloud_folder(kICloudDriveFolder, "Failed to resolve iCloud path: ", context);
}

void unindex_cloud_storage_task(const CloudFolderContext& context) {
  unindex_cloud_folder(kCloudStorageFolder, "Failed to resolve Cloud Storage path: ", context);
}

void remove_file_documents_task(const CloudFolderContext& context) {
  for (const char* kind : {"File", "dir"}) {
    // The kind delete waits 2 seconds for the writer; a crawl's batch may
    // hold it longer, and the documents must go all the same.
    for (;;) {
      auto deleted = items::delete_item_docs_of_kind(kind, context.tree.cells);
      if (deleted || deleted.error() != items::kKindWriterTimeout) break;
    }
  }
  // The kind delete leaves the reload to the reader's next one: do it now,
  // so that searches stop finding files at once.
  if (auto* reader = context.tree.cells.search_reader()) {
    std::unique_lock lock(reader->lock);
    (void)reader->reader.reload();
  }
}

settings::FileIndexTasks file_index_tasks(const CloudFolderContext& context,
                                          std::function<void(bool icloud, bool cloud_storage)> restart_file_indexing) {
  return settings::FileIndexTasks{
      .index_icloud_drive = [context] { index_icloud_drive_task(context); },
      .unindex_icloud_drive = [context] { unindex_icloud_drive_task(context); },
      .index_cloud_storage = [context] { index_cloud_storage_task(context); },
      .unindex_cloud_storage = [context] { unindex_cloud_storage_task(context); },
      .unindex_files = [context] { remove_file_documents_task(context); },
      .restart_file_indexing = std::move(restart_file_indexing),
  };
}

}  // namespace files
