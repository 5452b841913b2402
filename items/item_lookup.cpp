#include "items/item_lookup.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "sorvane-common/json_writer.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

constexpr std::string_view kKeyFields[] = {"id", "bundleID", "path", "url"};

sorvane::TermQuery term_query(sorvane::Field field, std::string_view text) {
  return sorvane::TermQuery(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic);
}

// Whether `path` is `prefix` or lies below it.
bool is_at_or_below(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  if (path.size() == prefix.size() || prefix.ends_with('/')) return true;
  return path[prefix.size()] == '/';
}

std::string address_debug(const sorvane::DocAddress& address) {
  return "DocAddress { segment_ord: " + std::to_string(address.segment_ord) +
         ", doc_id: " + std::to_string(address.doc_id) + " }";
}

// Below this many documents a half is added on the calling thread.
constexpr std::size_t kSerialAdds = 64;

// The most documents one thread adds: the list is split into about as many
// parts as the machine has cores. An add only hands the document to the
// writer's own threads, so starting a thread for every 64 of a large batch
// (hundreds of threads) took longer than the adds themselves.
std::size_t serial_adds_for(std::size_t count) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max(kSerialAdds, (count + cores - 1) / cores);
}

void add_documents(const AddDocument& add, std::span<sorvane::DefaultDocument> documents, std::string_view failure,
                   std::size_t serial_adds) {
  if (documents.size() > serial_adds) {
    const auto half = documents.size() / 2;
    std::future<void> left;
    try {
      left = std::async(std::launch::async, [&add, first = documents.first(half), failure, serial_adds] {
        add_documents(add, first, failure, serial_adds);
      });
    } catch (const std::system_error&) {
      // No thread to be had: this thread adds both halves.
      add_documents(add, documents.first(half), failure, serial_adds);
    }
    add_documents(add, documents.subspan(half), failure, serial_adds);
    if (left.valid()) left.get();
    return;
  }
  for (auto& document : documents) {
    if (auto added = add(std::move(document)); !added) {
      std::cerr << std::string(failure) + added.error().display() + "\n";
    }
  }
}

}  // namespace

std::optional<sorvane::DefaultDocument> find_item_doc_by_key(std::string_view key, const ItemIndexCells& cells) {
  auto* reader = cells.search_reader();
  if (!reader) return std::nullopt;
  std::shared_lock lock(reader->lock, std::defer_lock);
  if (!lock.try_lock_for(cells.limits.finder_reader_wait)) return std::nullopt;
  const auto searcher = reader->reader.searcher();
  for (auto name : kKeyFields) {
    auto field = searcher->schema().get_field(name);
    if (!field) continue;
    auto hits = sorvane::search_top_docs(*searcher, term_query(*field, key), 1, 0);
    if (!hits || hits->empty()) continue;
    auto doc = searcher->fetch_document(hits->front().key);
    if (doc) return std::move(*doc);
  }
  return std::nullopt;
}

void delete_item_docs_by_term(sorvane::IndexWriter& writer, const sorvane::Term& term) {
  // A refused delete changes nothing the caller could act on.
  (void)writer.delete_query(std::make_unique<sorvane::TermQuery>(term, sorvane::RecordOption::Basic));
}

sorvane::Result<std::size_t> delete_item_docs_by_path_prefix(sorvane::IndexWriter& writer, std::string_view prefix,
                                                             const ItemIndexCells& cells) {
  if (prefix.empty()) return std::size_t{0};
  auto* reader = cells.search_reader();
  if (!reader) return sorvane::err(kSearchReaderMissing);
  std::shared_lock lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  auto path_field = searcher->schema().get_field("path");
  if (!path_field) return sorvane::err("Failed to search index");

  sorvane::PhrasePrefixQuery query({sorvane::Term::from_field_text(*path_field, prefix)});
  query.set_max_expansions(static_cast<uint32_t>(kPrefixDeleteLimit));
  auto hits = sorvane::search_top_docs(*searcher, query, kPrefixDeleteLimit, 0);
  if (!hits) return sorvane::err("Failed to search index");

  // Every path first: a failure here must leave the index untouched.
  std::vector<std::string> paths;
  for (const auto& hit : *hits) {
    auto doc = searcher->fetch_document(hit.key);
    if (!doc) return sorvane::err("Failed to fetch document");
    std::optional<sorvane::ReferenceValue> value;
    for (const auto& entry : doc->entries()) {
      if (entry.field() == *path_field) {
        value = doc->read_value(entry.addr());
        break;
      }
    }
    if (!value) return sorvane::err("Path field not found in document");
    const auto* path = std::get_if<std::string_view>(&*value);
    if (!path) {
      std::cerr << "Path is not a string for document: " << address_debug(hit.key) << "\n";
      continue;
    }
    if (is_at_or_below(*path, prefix)) paths.emplace_back(*path);
  }
  if (paths.empty()) {
    std::cout << "No documents found with prefix: " << prefix << std::endl;
    return std::size_t{0};
  }

  for (const auto& path : paths) delete_item_docs_by_term(writer, sorvane::Term::from_field_text(*path_field, path));
  if (!writer.commit()) return sorvane::err("Failed to commit deletions");
  // A failed reload keeps the old searcher; the next reload shows the deletes.
  (void)reader->reader.reload();
  std::cout << "Deleted " << paths.size() << " documents with prefix: " << prefix << std::endl;
  return paths.size();
}

sorvane::Result<void> delete_item_docs_of_kind(std::string_view kind, const ItemIndexCells& cells) {
  auto* writer = cells.index_writer();
  if (!writer) return sorvane::err(kIndexWriterMissing);
  std::unique_lock lock(writer->lock, std::defer_lock);
  if (!lock.try_lock_for(cells.limits.kind_delete_writer_wait)) return sorvane::err(kKindWriterTimeout);
  const auto* index = cells.item_index();
  if (!index) return sorvane::err(kItemIndexMissing);
  auto kind_field = index->schema().get_field("kind");
  if (!kind_field) return sorvane::err(kind_field.error().display());
  delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(*kind_field, kind));
  if (auto committed = writer->writer.commit(); !committed) return sorvane::err(committed.error().display());
  return sorvane::ok();
}

sorvane::Result<std::vector<nlohmann::json>> all_indexed_applications(const ItemIndexCells& cells) {
  const auto* index = cells.item_index();
  if (!index) return sorvane::err(kItemIndexMissing);
  auto kind_field = index->schema().get_field("kind");
  if (!kind_field) return sorvane::err(kind_field.error().display());
  const auto query = term_query(*kind_field, "Application");
  auto* reader = cells.search_reader();
  if (!reader) return sorvane::err(kSearchReaderMissing);
  std::unique_lock lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  auto hits = sorvane::search_top_docs(*searcher, query, kApplicationListLimit, 0);
  if (!hits) return sorvane::err(hits.error().display());
  std::vector<nlohmann::json> applications;
  applications.reserve(hits->size());
  for (const auto& hit : *hits) {
    auto doc = searcher->fetch_document(hit.key);
    if (!doc) return sorvane::err(doc.error().display());
    applications.push_back(sorvane::named_fields_to_json(sorvane::document_to_named_fields(*doc, searcher->schema())));
  }
  return applications;
}

sorvane::Result<std::vector<nlohmann::json>> item_docs_of_kind(std::string_view kind, std::size_t limit,
                                                               const ItemIndexCells& cells) {
  auto* reader = cells.search_reader();
  if (!reader) return sorvane::err(kSearchReaderMissing);
  std::shared_lock lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  auto kind_field = searcher->schema().get_field("kind");
  if (!kind_field) return sorvane::err(kind_field.error().display());
  auto hits = sorvane::search_top_docs(*searcher, term_query(*kind_field, kind), limit, 0);
  if (!hits) return sorvane::err(hits.error().display());
  // Documents are fetched in store order, so each compressed block of the
  // store is read once however the hits are ranked; they are listed in hit
  // order.
  std::vector<std::size_t> store_order(hits->size());
  for (std::size_t i = 0; i < store_order.size(); ++i) store_order[i] = i;
  std::sort(store_order.begin(), store_order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = (*hits)[a].key;
    const auto& y = (*hits)[b].key;
    return std::tie(x.segment_ord, x.doc_id) < std::tie(y.segment_ord, y.doc_id);
  });
  std::vector<std::optional<nlohmann::json>> fetched(hits->size());
  for (std::size_t at : store_order) {
    auto doc = searcher->fetch_document((*hits)[at].key);
    if (doc) fetched[at] = sorvane::named_fields_to_json(sorvane::document_to_named_fields(*doc, searcher->schema()));
  }
  std::vector<nlohmann::json> docs;
  docs.reserve(hits->size());
  for (auto& doc : fetched) {
    if (doc) docs.push_back(std::move(*doc));
  }
  return docs;
}

std::vector<nlohmann::json> cached_applications_list(const ItemIndexCells& cells) {
  auto applications = all_indexed_applications(cells);
  if (!applications) return {};
  for (auto& application : *applications) application = sorvane::document_value_to_json(application, std::nullopt);
  return std::move(*applications);
}

std::string item_doc_to_json_text(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
  // Stored bytes are written as they are, so this cannot fail.
  return sorvane::write_json_compact(sorvane::named_fields_to_json(sorvane::document_to_named_fields(doc, schema)));
}

std::optional<std::int64_t> doc_value_as_i64(const sorvane::ReferenceValue& value) {
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  return std::nullopt;
}

std::optional<std::string> doc_value_as_text(const sorvane::ReferenceValue& value) {
  if (const auto* v = std::get_if<std::string_view>(&value)) return std::string(*v);
  return std::nullopt;
}

void add_documents_parallel(const AddDocument& add, std::vector<sorvane::DefaultDocument> documents,
                            std::string_view failure_prefix) {
  add_documents(add, documents, failure_prefix, serial_adds_for(documents.size()));
}

void add_note_documents_parallel(const AddDocument& add, std::vector<sorvane::DefaultDocument> documents) {
  add_documents(add, documents, "NOTE_WRITE_ERR: ", serial_adds_for(documents.size()));
}

void add_note_documents_parallel(sorvane::IndexWriter& writer, std::vector<sorvane::DefaultDocument> documents) {
  add_note_documents_parallel([&writer](sorvane::DefaultDocument doc) { return writer.add_document(std::move(doc)); },
                              std::move(documents));
}

}  // namespace items
