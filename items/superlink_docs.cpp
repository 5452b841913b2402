/*
 * Builds superlink documents and writes them to the item index, either from the rows of the main
 * database or from a JSON item handed in by a caller. The start-up pass reads the parameters and
 * the rows into memory, turns each row into a document and adds it, with one commit at the end.
 * The two replacing functions hold the writer lock while they delete the document with the same
 * id, add the new one, commit and reload the reader. The item helpers give defaults for absent
 * members.
 */
#include "items/superlink_docs.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "items/item_lookup.h"
#include "items/name_derivations.h"
#include "mdb/mdb.h"
#include "platform/log.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;

constexpr const char* kSuperlinkKind = "Superlink";

// One stored superlink, its columns as the document takes them.
struct SuperlinkRow {
  std::int64_t id = 0;
  std::string name, description, default_app, default_app_bundle, preformatted_url, url, fallback_uri, match_upto_url,
      icon, icon_source, auto_trigger;
  std::int64_t usage = 0, use_vantrel = 0, uat = 0;
  json params = json::array();
};

// A text column; NULL or any other kind gives the empty text.
std::string text_column(const mdb::Row& row, int index) {
  return row.column_type(index) == SQLITE_TEXT ? row.column_text(index) : std::string();
}
// NULL, text and floating-point values all give 0; nothing is converted.
std::int64_t int_column(const mdb::Row& row, int index) {
  return row.column_type(index) == SQLITE_INTEGER ? row.column_int(index) : 0;
}
// A parameter column with the kind the database gives it.
json json_column(const mdb::Row& row, int index) {
  // SQLite keeps a kind per value, not per column, so the switch is made anew for each cell:
  // 'cats' becomes a string and NULL becomes null.
  switch (row.column_type(index)) {
    case SQLITE_INTEGER: return row.column_int(index);
    case SQLITE_FLOAT: return row.column_real(index);
    case SQLITE_TEXT: return row.column_text(index);
    default: return nullptr;  // NULL; a blob has no JSON form
  }
}

// Same order as the SELECT in read_superlinks, which pairs name i with column i; a change to one
// needs the other. Index 7, superlink_id, is also the grouping key.
constexpr const char* kParamColumns[] = {
    "id", "name", "position", "true_position", "default_value", "special_param_type", "required", "superlink_id"};

// Every superlink and its parameters, in the database's order, read with two
// statements: the parameters grouped by superlink first, then the rows.
mdb::DbResult<std::vector<SuperlinkRow>> read_superlinks(mdb::Connection& db) {
  std::unordered_map<std::int64_t, json> params;
  {
    auto stmt = db.prepare(
        "SELECT id, name, position, true_position, default_value, special_param_type, required, superlink_id "
        "FROM SuperlinkParams");
    if (!stmt) return sorvane::err(stmt.error());
    while (true) {
      auto more = stmt->step();
      if (!more) return sorvane::err(more.error());
      if (!*more) break;
      const auto row = stmt->row();
      if (row.column_type(7) != SQLITE_INTEGER) continue;
      json param = json::object();
      for (int i = 0; i < 8; ++i) param[kParamColumns[i]] = json_column(row, i);
      // try_emplace leaves an array that is already there alone, so the second parameter of
      // superlink 12 is appended after the first.
      auto [it, added] = params.try_emplace(row.column_int(7), json::array());
      it->second.push_back(std::move(param));
    }
  }
  auto stmt = db.prepare(
      "SELECT id, name, description, default_app, default_app_bundle, preformatted_url, url, fallback_uri, "
      "match_upto_url, usage, icon, icon_source, auto_trigger, use_vantrel, uat FROM Superlinks");
  if (!stmt) return sorvane::err(stmt.error());
  std::vector<SuperlinkRow> rows;
  while (true) {
    auto more = stmt->step();
    if (!more) return sorvane::err(more.error());
    if (!*more) break;
    const auto row = stmt->row();
    SuperlinkRow s;
    s.id = int_column(row, 0);
    s.name = text_column(row, 1);
    // NULL and '' both arrive as the empty text here, so both kinds of nameless superlink are
    // dropped, along with their parameters.
    if (s.name.empty()) continue;
    s.description = text_column(row, 2);
    s.default_app = text_column(row, 3);
    s.default_app_bundle = text_column(row, 4);
    s.preformatted_url = text_column(row, 5);
    s.url = text_column(row, 6);
    s.fallback_uri = text_column(row, 7);
    s.match_upto_url = text_column(row, 8);
    s.usage = int_column(row, 9);
    s.icon = text_column(row, 10);
    s.icon_source = text_column(row, 11);
    s.auto_trigger = text_column(row, 12);
    s.use_vantrel = int_column(row, 13);
    s.uat = int_column(row, 14);
    if (auto it = params.find(s.id); it != params.end()) s.params = std::move(it->second);
    rows.push_back(std::move(s));
  }
  return rows;
}

// The raw name fields hold the lower-cased name: the finder matches the
// lower-cased query against them.
sorvane::DefaultDocument row_document(const SearchFields& f, const SuperlinkRow& s) {
  const std::string lower = lower_cased(s.name);
  sorvane::DefaultDocument doc;
  doc.add_text(f.id, "superlink-" + std::to_string(s.id));
  doc.add_text(f.name, s.name);
  doc.add_text(f.name_raw, lower);
  // Counts bytes, not characters: "GitHub Search 2" gives 15.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(s.name.size()));
  doc.add_text(f.type, s.description);
  doc.add_text(f.url, s.url);
  doc.add_text(f.preformatted_url, s.preformatted_url);
  doc.add_text(f.fallback_uri, s.fallback_uri);
  doc.add_text(f.match_upto_url, s.match_upto_url);
  // Capitals and digits are picked before lower-casing, which would wipe out the capitals: "GitHub
  // Search 2" gives "GHS2", then "ghs2".
  doc.add_text(f.abbrev, lower_cased(capitals_and_digits(s.name)));
  doc.add_text(f.auto_trigger, s.auto_trigger);
  doc.add_text(f.kind, kSuperlinkKind);
  doc.add_text(f.icon, s.icon);
  doc.add_text(f.icon_source, s.icon_source);
  // Raises a stored usage below 2 to 2: 0 and 1 give 2, while 7 stays 7.
  doc.add_i64(f.usage, std::max<std::int64_t>(s.usage, 2));
  doc.add_i64(f.use_vantrel, s.use_vantrel);
  doc.add_i64(f.uat, s.uat);
  doc.add_text(f.default_app, s.default_app);
  doc.add_text(f.default_app_bundle, s.default_app_bundle);
  doc.add_json_value(f.superlink_params, s.params);
  // "github search 2" gives "search 2" and "2"; a one-word name gives no words field.
  for (const auto& suffix : name_word_suffixes(lower)) doc.add_text(f.words, suffix);
  return doc;
}

// Member `key` when it is a string, else the empty text.
std::string item_text(const json& item, const char* key) {
  if (!item.is_object()) return {};
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Member `key` with its JSON value; the empty text when absent.
json item_value(const json& item, const char* key) {
  if (!item.is_object()) return "";
  auto it = item.find(key);
  return it != item.end() ? *it : json("");
}
// Member `key` when it is an integer that fits a signed 64-bit value, else 0.
std::int64_t item_integer(const json& item, const char* key) {
  if (!item.is_object()) return 0;
  auto it = item.find(key);
  if (it == item.end()) return 0;
  // nlohmann's is_number_integer is also true for unsigned numbers, so these are told apart here
  // and range-checked below; 9223372036854775808 is one too large and gives 0.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  return 0;
}
json item_params(const json& item) {
  if (!item.is_object()) return json::array();
  auto it = item.find("superlink_params");
  return it != item.end() && it->is_array() ? *it : json::array();
}

// Commits and reloads the reader under its write lock; the writer is held.
sorvane::Result<void> commit_and_reload(IndexWriterCell& writer, const ItemIndexCells& cells) {
  // The commit comes first because a reload shows only what has been committed.
  if (auto committed = writer.writer.commit(); !committed) return sorvane::err(committed.error().display());
  if (auto* reader = cells.search_reader()) {
    std::unique_lock lock(reader->lock);
    if (auto reloaded = reader->reader.reload(); !reloaded) return sorvane::err(reloaded.error().display());
  }
  return sorvane::ok();
}

}  // namespace

// False means only that the set-up is missing. A failed read, add, commit or reload is printed and
// still gives true, so the start-up task goes on to its next step.
bool index_superlinks(const mdb::ConnectionCell& main_db, const ItemIndexCells& cells) {
  auto connection = main_db.get();
  if (!connection) {
    std::cerr << "[items] superlinks: " << mdb::kDatabaseNotInitialized << '\n';
    return false;
  }
  const SearchFields* fields = cells.search_fields();
  IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) {
    std::cerr << "[items] superlinks: " << (fields ? kIndexWriterMissing : kSearchFieldsMissing) << '\n';
    return false;
  }
  // Held until the function returns and taken before the writer lock, in the order the header
  // sets.
  auto db = connection->lock();
  auto rows = read_superlinks(*db);
  if (!rows) {
    std::cerr << "ADD_SUPERLINKS_INDEX_ERR (query): " << rows.error().message << '\n';
    return true;
  }
  std::lock_guard hold(writer->lock);
  // Adds without deleting earlier documents, which relies on the index being new at start-up; a
  // second pass would leave two documents for each superlink.
  for (const auto& row : *rows) {
    if (auto added = writer->writer.add_document(row_document(*fields, row)); !added) {
      std::cerr << "ADD_SUPERLINK_INDEX_ERR: " << added.error().display() << '\n';
    }
  }
  // commit_and_reload is not used here because it stops at a failed commit, while this pass
  // reloads regardless and names each failure separately.
  if (auto committed = writer->writer.commit(); !committed) {
    std::cerr << "COMMIT_SUPERLINKS_INDEX_ERR: " << committed.error().display() << '\n';
  }
  if (auto* reader = cells.search_reader()) {
    std::unique_lock lock(reader->lock);
    if (auto reloaded = reader->reader.reload(); !reloaded) {
      std::cerr << "RELOAD_SUPERLINKS_INDEX_ERR: " << reloaded.error().display() << '\n';
    }
  }
  platform::log_stream(platform::LogLevel::Info, std::cout) << "Superlinks initialized successfully" << std::endl;
  return true;
}

// Takes the bare id, 12 or "12", and adds the prefix itself. Abbreviation, kind and usage come
// from the item as given, without the derivations and the floor of 2 in row_document, and no words
// are written; query is a field that the other two builders leave out.
sorvane::Result<void> superlink_to_doc(const json& item, const ItemIndexCells& cells) {
  const SearchFields* fields = cells.search_fields();
  IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) return sorvane::err(std::string(fields ? kIndexWriterMissing : kSearchFieldsMissing));
  const auto& f = *fields;
  // Covers delete, add and commit together, so that no other holder of the writer can commit
  // between the delete and the add.
  std::lock_guard hold(writer->lock);
  std::string id = "superlink-";
  if (item.is_object()) {
    if (auto it = item.find("id"); it != item.end()) {
      if (it->is_number_integer()) id += it->dump();
      if (it->is_string()) id += it->get<std::string>();
    }
  }
  // Deletes before adding: the new document carries the same id and would match the term too.
  delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(f.id, id));

  // The item's own name_raw is used even when it is empty; name stands in only when it is absent
  // or not a string.
  std::string name_raw = item.is_object() && item.contains("name_raw") && item["name_raw"].is_string()
                             ? item["name_raw"].get<std::string>()
                             : item_text(item, "name");
  sorvane::DefaultDocument doc;
  doc.add_text(f.id, id);
  doc.add_text(f.name, item_text(item, "name"));
  doc.add_text(f.name_raw, name_raw);
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name_raw.size()));
  doc.add_text(f.type, item_text(item, "type"));
  doc.add_text(f.url, item_text(item, "url"));
  doc.add_text(f.preformatted_url, item_text(item, "preformatted_url"));
  doc.add_text(f.fallback_uri, item_text(item, "fallback_uri"));
  doc.add_text(f.match_upto_url, item_text(item, "match_upto_url"));
  doc.add_text(f.abbrev, item_text(item, "abbrev"));
  doc.add_text(f.auto_trigger, item_text(item, "auto_trigger"));
  doc.add_text(f.kind, item_text(item, "kind"));
  doc.add_text(f.icon, item_text(item, "icon"));
  doc.add_text(f.icon_source, item_text(item, "icon_source"));
  doc.add_i64(f.usage, item_integer(item, "usage"));
  doc.add_i64(f.use_vantrel, item_integer(item, "use_vantrel"));
  doc.add_i64(f.uat, item_integer(item, "uat"));
  doc.add_text(f.default_app, item_text(item, "default_app"));
  doc.add_text(f.default_app_bundle, item_text(item, "default_app_bundle"));
  doc.add_json_value(f.superlink_params, item_params(item));
  // The check guards the const operator[], which must not be asked for a missing key; without one
  // the field is written as null.
  const json query = item.is_object() && item.contains("query") ? item["query"] : json(nullptr);
  doc.add_field_value(f.query, sorvane::json_value_to_document_value(doc, query));
  if (auto added = writer->writer.add_document(std::move(doc)); !added) return sorvane::err(added.error().display());
  return commit_and_reload(*writer, cells);
}

// Rebuilds the document of a launched superlink from the item, which is expected in the stored
// shape with single values: its id is the full key, such as superlink-3, and gets no prefix.
sorvane::Result<void> superlink_usage_to_doc(const json& item, const ItemIndexCells& cells) {
  const SearchFields* fields = cells.search_fields();
  IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) return sorvane::err(std::string(fields ? kIndexWriterMissing : kSearchFieldsMissing));
  const auto& f = *fields;
  std::lock_guard hold(writer->lock);
  // Checked before the delete, so a rejected item leaves the index as it was.
  if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) {
    return sorvane::err(std::string("Missing 'id' field in Superlink item"));
  }
  const std::string id = item["id"].get<std::string>();
  delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(f.id, id));
  // 4 gives 5; an absent, fractional or oversized usage counts as 0 and gives 1.
  const std::int64_t usage = item_integer(item, "usage") + 1;
  std::cerr << "[items/superlink_docs.cpp] id = \"" << id << "\"\n"
            << "[items/superlink_docs.cpp] usage = " << usage << '\n';

  const std::string name_raw = item_text(item, "name_raw");
  sorvane::DefaultDocument doc;
  // Passes the value on with the kind it has in the item, where item_text would turn anything but
  // a string into the empty text.
  auto add_value = [&doc, &item](sorvane::Field field, const char* key) {
    doc.add_field_value(field, sorvane::json_value_to_document_value(doc, item_value(item, key)));
  };
  doc.add_text(f.id, id);
  add_value(f.name, "name");
  doc.add_text(f.name_raw, name_raw);
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name_raw.size()));
  add_value(f.type, "type");
  add_value(f.url, "url");
  add_value(f.preformatted_url, "preformatted_url");
  add_value(f.fallback_uri, "fallback_uri");
  add_value(f.match_upto_url, "match_upto_url");
  add_value(f.abbrev, "abbrev");
  doc.add_text(f.auto_trigger, item_text(item, "auto_trigger"));
  // The item is known to be an object from the check above; one without a kind becomes a Superlink
  // again.
  const auto kind = item.find("kind");
  doc.add_field_value(f.kind,
                      sorvane::json_value_to_document_value(doc, kind != item.end() ? *kind : json(kSuperlinkKind)));
  add_value(f.icon, "icon");
  add_value(f.icon_source, "icon_source");
  doc.add_i64(f.usage, usage);
  doc.add_i64(f.use_vantrel, item_integer(item, "use_vantrel"));
  doc.add_i64(f.uat, item_integer(item, "uat"));
  add_value(f.default_app, "default_app");
  add_value(f.default_app_bundle, "default_app_bundle");
  doc.add_json_value(f.superlink_params, item_params(item));
  if (auto added = writer->writer.add_document(std::move(doc)); !added) return sorvane::err(added.error().display());
  return commit_and_reload(*writer, cells);
}

}  // namespace items
