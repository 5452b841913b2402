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

// One stored value as sorvane::OwnedValue::to_json gives it, written: text,
// numbers, booleans, nulls and arrays straight to the writer, the rarer kinds
// (dates, facets, bytes, addresses, pre-tokenized text, objects, whose
// members are sorted and de-duplicated) through their one conversion.
void write_value_json(sorvane::JsonWriter& out, const sorvane::ReferenceValue& view) {
  using sorvane::NodeType;
  switch (sorvane::node_type(view)) {
    case NodeType::Null: out.null(); return;
    case NodeType::Str: out.value(std::get<std::string_view>(view)); return;
    case NodeType::U64: out.value(std::get<std::uint64_t>(view)); return;
    case NodeType::I64: out.value(std::get<std::int64_t>(view)); return;
    case NodeType::F64: out.value(std::get<double>(view)); return;  // NaN and infinities as null
    case NodeType::Bool: out.value(std::get<bool>(view)); return;
    case NodeType::Array: {
      sorvane::ArrayIter elements = std::get<sorvane::ArrayIter>(view);
      out.begin_array();
      while (auto element = elements.next()) write_value_json(out, *element);
      out.end_array();
      return;
    }
    default: out.value(sorvane::OwnedValue::from_view(view).to_json());
  }
}

// The document as item_doc_to_json_text writes it, without building the
// field map and the JSON tree first.
void write_item_doc_json(sorvane::JsonWriter& out, const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
  struct Named {
    std::string_view name;
    const sorvane::DocEntry* entry;
  };
  std::vector<Named> entries;
  entries.reserve(doc.entries().size());
  for (const auto& entry : doc.entries()) entries.push_back({schema.get_field_name(entry.field()), &entry});
  // By name, one field's values in document order (field names are unique).
  std::stable_sort(entries.begin(), entries.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
  out.begin_object();
  for (std::size_t i = 0; i < entries.size();) {
    const std::string_view name = entries[i].name;
    out.key(name);
    out.begin_array();
    for (; i < entries.size() && entries[i].name == name; ++i) {
      write_value_json(out, doc.read_value(entries[i].entry->addr()));
    }
    out.end_array();
  }
  out.end_object();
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

namespace {

// Finds the best `limit` documents of kind `kind`, calls `found(hit count)`,
// then `visit(hit index, document, schema)` for each document fetched.
// Documents are fetched in store order, so each block of the store is read
// once however the hits are ranked; a document that cannot be fetched is
// skipped.
template <class Found, class Visit>
sorvane::Result<void> visit_item_docs_of_kind(std::string_view kind, std::size_t limit, const ItemIndexCells& cells,
                                              Found&& found, Visit&& visit) {
  auto* reader = cells.search_reader();
  if (!reader) return sorvane::err(kSearchReaderMissing);
  std::shared_lock lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  auto kind_field = searcher->schema().get_field("kind");
  if (!kind_field) return sorvane::err(kind_field.error().display());
  auto hits = sorvane::search_top_docs(*searcher, term_query(*kind_field, kind), limit, 0);
  if (!hits) return sorvane::err(hits.error().display());
  std::vector<std::size_t> store_order(hits->size());
  for (std::size_t i = 0; i < store_order.size(); ++i) store_order[i] = i;
  std::sort(store_order.begin(), store_order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = (*hits)[a].key;
    const auto& y = (*hits)[b].key;
    return std::tie(x.segment_ord, x.doc_id) < std::tie(y.segment_ord, y.doc_id);
  });
  found(hits->size());
  for (std::size_t at : store_order) {
    if (auto doc = searcher->fetch_document((*hits)[at].key)) visit(at, *doc, searcher->schema());
  }
  return sorvane::ok();
}

}  // namespace

sorvane::Result<std::vector<nlohmann::json>> item_docs_of_kind(std::string_view kind, std::size_t limit,
                                                               const ItemIndexCells& cells) {
  std::vector<std::optional<nlohmann::json>> fetched;
  auto listed = visit_item_docs_of_kind(
      kind, limit, cells, [&](std::size_t hits) { fetched.resize(hits); },
      [&](std::size_t at, const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
        fetched[at] = sorvane::named_fields_to_json(sorvane::document_to_named_fields(doc, schema));
      });
  if (!listed) return sorvane::err(listed.error());
  std::vector<nlohmann::json> docs;
  docs.reserve(fetched.size());
  for (auto& doc : fetched) {
    if (doc) docs.push_back(std::move(*doc));
  }
  return docs;
}

sorvane::Result<std::string> item_docs_of_kind_text(std::string_view kind, std::size_t limit,
                                                    const ItemIndexCells& cells) {
  // Each document is written once, in fetch order, as an element of one
  // array. When the hits are in store order (documents of one kind score
  // alike, so ties keep store order) that array is the reply; otherwise the
  // reply takes the pieces in hit order.
  sorvane::JsonWriter written;
  written.begin_array();
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  bool first = true;
  auto listed = visit_item_docs_of_kind(
      kind, limit, cells,
      [&](std::size_t hits) {
        pieces.assign(hits, {0, 0});
      },
      [&](std::size_t at, const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
        const std::size_t start = written.text().size() + (first ? 0 : 1);  // after the comma
        write_item_doc_json(written, doc, schema);
        pieces[at] = {start, written.text().size()};
        if (first) {
          // One growth for the whole list: the documents of a kind are of
          // about one size.
          written.reserve((pieces[at].second - start + 1) * pieces.size() * 5 / 4 + 2);
          first = false;
        }
      });
  if (!listed) return sorvane::err(listed.error());
  std::size_t last_end = 0;
  const bool in_hit_order = std::all_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
    if (piece.first == piece.second) return true;  // not fetched
    const bool after = piece.first > last_end;
    last_end = piece.second;
    return after;
  });
  if (in_hit_order) {
    written.end_array();
    return written.take();
  }
  const std::string& text = written.text();
  std::string reply;
  reply.reserve(text.size() + 1);
  reply += '[';
  for (const auto& [start, end] : pieces) {
    if (start == end) continue;
    if (reply.size() > 1) reply += ',';
    reply.append(text, start, end - start);
  }
  reply += ']';
  return reply;
}

std::vector<nlohmann::json> cached_applications_list(const ItemIndexCells& cells) {
  auto applications = all_indexed_applications(cells);
  if (!applications) return {};
  for (auto& application : *applications) application = sorvane::document_value_to_json(application, std::nullopt);
  return std::move(*applications);
}

std::string item_doc_to_json_text(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
  // Stored bytes are written as they are, so this cannot fail.
  sorvane::JsonWriter out;
  out.reserve(256);
  write_item_doc_json(out, doc, schema);
  return out.take();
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
