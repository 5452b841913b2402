#pragma once
// Reading single items from the item index, removing items, and listing the
// indexed applications. Each operation has its own lock policy:
//
//   find_item_doc_by_key            SEARCH_READER shared, tried for 100 ms
//   delete_item_docs_by_term        the caller holds INDEX_WRITER
//   delete_item_docs_by_path_prefix the caller holds INDEX_WRITER; takes
//                                   SEARCH_READER shared, waiting
//   delete_item_docs_of_kind        takes INDEX_WRITER, tried for 2 s
//   all_indexed_applications        SEARCH_READER exclusive, waiting
//   add_note_documents_parallel     the caller holds INDEX_WRITER
//
// Lock order: INDEX_WRITER before SEARCH_READER.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/item_index_cells.h"
#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace items {

// The most documents a prefix delete reads, and the most applications
// listed; beyond them documents are silently left out.
inline constexpr std::size_t kPrefixDeleteLimit = 55'000;
inline constexpr std::size_t kApplicationListLimit = 1'000;

// The stored document of the first field among id, bundleID, path and url
// (in that order) that holds `key` as a whole value; the best-ranked
// document when several do. Nothing when SEARCH_READER is unset or not had
// in time, or when no field holds the key.
std::optional<sorvane::DefaultDocument> find_item_doc_by_key(std::string_view key,
                                                             const ItemIndexCells& cells = item_index_cells());

// Queues the delete of every document holding `term` on the held writer;
// a refused delete is ignored. Nothing is committed.
void delete_item_docs_by_term(sorvane::IndexWriter& writer, const sorvane::Term& term);

// Deletes every document whose path is `prefix` or lies below it (begins
// with it followed by "/"; a sibling such as "<prefix>s" stays), commits,
// reloads the reader and prints "Deleted <n> documents with prefix:
// <prefix>" (or "No documents found with prefix: <prefix>"); the number
// deleted. An empty prefix deletes and prints nothing. Every path is read
// before any delete is queued, so a failure leaves the index as it was:
// "SEARCH_READER not initialized", "Failed to search index", "Failed to
// fetch document", "Path field not found in document"; a failed commit is
// "Failed to commit deletions". `writer` is INDEX_WRITER's, held by the
// caller for the whole call.
sorvane::Result<std::size_t> delete_item_docs_by_path_prefix(sorvane::IndexWriter& writer, std::string_view prefix,
                                                             const ItemIndexCells& cells = item_index_cells());

// The kind delete's failure when the writer was not had in time.
inline constexpr const char* kKindWriterTimeout = "Failed to acquire index writer lock within 2 seconds";

// Deletes every document of the kind (a whole, case-sensitive value) and
// commits; the reader sees it at its next reload. Fails with "INDEX_WRITER
// not initialized", "ITEM_INDEX not initialized", "Failed to acquire index
// writer lock within 2 seconds" (nothing deleted; callers must not re-add)
// or the commit's error.
sorvane::Result<void> delete_item_docs_of_kind(std::string_view kind, const ItemIndexCells& cells = item_index_cells());

// The documents of kind "Application" (at most 1,000, in hit order), each as
// {field name: [values]}, names sorted. Fails with "ITEM_INDEX not
// initialized", "SEARCH_READER not initialized" or the engine's error text;
// never creates anything.
sorvane::Result<std::vector<nlohmann::json>> all_indexed_applications(const ItemIndexCells& cells = item_index_cells());

// The best `limit` documents of kind `kind` by score, each as the JSON object
// item_doc_to_json_text writes; a document that cannot be fetched is left out.
sorvane::Result<std::vector<nlohmann::json>> item_docs_of_kind(std::string_view kind, std::size_t limit,
                                                               const ItemIndexCells& cells = item_index_cells());

// The same documents as one JSON array text, each written as
// item_doc_to_json_text writes it, in the same order.
sorvane::Result<std::string> item_docs_of_kind_text(std::string_view kind, std::size_t limit,
                                                    const ItemIndexCells& cells = item_index_cells());

// all_indexed_applications with every one-element list replaced by its element (a
// list under "superlink_params" stays a list); empty when the listing fails.
std::vector<nlohmann::json> cached_applications_list(const ItemIndexCells& cells = item_index_cells());

// {"name":[values],...}: the document's values by field name, names in byte
// order, no blanks. A document without stored values gives "{}".
std::string item_doc_to_json_text(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema);

// One stored value (a sorvane::ReferenceValue) as a signed integer (code 3)
// or a text (code 1); nothing for any other type. Templates so that this
// header need not see the engine's value types.
template <class Value>
std::optional<std::int64_t> doc_value_as_i64(const Value& value) {
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  return std::nullopt;
}
template <class Value>
std::optional<std::string> doc_value_as_text(const Value& value) {
  if (const auto* v = std::get_if<std::string_view>(&value)) return std::string(*v);
  return std::nullopt;
}

// Adds the documents on the held writer, the list split in halves across
// threads; a failed add prints "NOTE_WRITE_ERR: <error>" on standard error
// and the others are still added. Nothing is committed.
void add_note_documents_parallel(sorvane::IndexWriter& writer, std::vector<sorvane::DefaultDocument> documents);
// The same over any add (called from several threads at once).
using AddDocument = std::function<sorvane::EngineResult<std::uint64_t>(sorvane::DefaultDocument)>;
void add_note_documents_parallel(const AddDocument& add, std::vector<sorvane::DefaultDocument> documents);
// The same with another failure line: "<failure_prefix><error>".
void add_documents_parallel(const AddDocument& add, std::vector<sorvane::DefaultDocument> documents,
                            std::string_view failure_prefix);

}  // namespace items
