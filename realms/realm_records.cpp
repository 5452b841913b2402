/*
 * Turns rows of realms and realm items into the JSON objects the pages receive. Columns are read
 * by position and checked against the type SQLite stored, and the first mismatch ends the
 * conversion with an error that names the column. Realms are copied as they are, while items also
 * gain keys worked out from other columns, among them a child count that may be packed into the
 * description.
 */
#include "realms/realm_records.h"

#include <charconv>

namespace realms {
namespace {

using nlohmann::json;

// The code is 0 because no SQLite call has failed; the message tells what is wrong, for example
// "column item_count is not an integer".
mdb::DbError column_error(const mdb::Row& row, int index, const char* wanted) {
  return {0, "column " + std::string(row.column_name(index)) + " is not " + wanted};
}

mdb::DbResult<std::string> text_at(const mdb::Row& row, int index) {
  // The type is tested before the read because SQLite converts on request: an integer 42 would
  // come back as the text "42" and the mismatch would go unnoticed.
  if (row.column_type(index) != SQLITE_TEXT) return sorvane::err(column_error(row, index, "text"));
  return row.column_text(index);
}

mdb::DbResult<json> optional_text_at(const mdb::Row& row, int index) {
  // NULL becomes a JSON null, so the key is still present in the object.
  if (row.is_null(index)) return json();
  auto text = text_at(row, index);
  if (!text) return text.take_err();
  return json(std::move(*text));
}

mdb::DbResult<std::int64_t> int_at(const mdb::Row& row, int index) {
  // NULL is refused here too, as its type is not SQLITE_INTEGER.
  if (row.column_type(index) != SQLITE_INTEGER) return sorvane::err(column_error(row, index, "an integer"));
  return row.column_int(index);
}

// Reads `columns` (name and kind: 't' text, 'o' text or NULL, 'i' integer)
// from consecutive indexes, starting at `first_index`, into `out`.
mdb::DbResult<void> read_columns(const mdb::Row& row, std::initializer_list<std::pair<const char*, char>> columns,
                                 json& out, int first_index = 0) {
  // The list must follow the SELECT's column order, since names are used only as JSON keys. On an
  // error `out` keeps what was read before it, and both callers then drop it.
  int index = first_index;
  for (const auto& [name, kind] : columns) {
    if (kind == 't') {
      auto value = text_at(row, index);
      if (!value) return value.take_err();
      out[name] = std::move(*value);
    } else if (kind == 'o') {
      auto value = optional_text_at(row, index);
      if (!value) return value.take_err();
      out[name] = std::move(*value);
    } else {
      auto value = int_at(row, index);
      if (!value) return value.take_err();
      out[name] = *value;
    }
    ++index;
  }
  return sorvane::ok();
}

}  // namespace

mdb::DbResult<json> realm_to_json(const mdb::Row& row) {
  json out = json::object();
  SORVANE_TRY(read_columns(row,
                           {{"realm_id", 't'},
                            {"name", 't'},
                            {"description", 'o'},
                            {"icon", 'o'},
                            {"theme_id", 'o'},
                            {"shortcut", 'o'},
                            {"item_count", 'i'},
                            {"iat", 'i'},
                            {"uat", 'i'}},
                           out));
  return out;
}

// None means that the text is an ordinary description; 0 can also mean that the prefix was there
// but no readable number followed. Writing P for the prefix, "P12" gives 12, "P+5" gives 5, and
// "P" or "Px" gives 0.
std::optional<std::int64_t> children_count_of(std::string_view description) {
  if (description.size() < kChildrenCountPrefix.size() || !description.starts_with(kChildrenCountPrefix)) {
    return std::nullopt;
  }
  std::string rest;
  // Removes the prefix wherever it occurs, not just at the start, so "P1P2" is read as 12.
  for (std::size_t at = 0; at < description.size();) {
    if (description.substr(at).starts_with(kChildrenCountPrefix)) {
      at += kChildrenCountPrefix.size();
    } else {
      rest += description[at++];
    }
  }
  std::string_view digits = rest;
  // from_chars reads a leading '-' itself but no '+'; "+-1" is no number.
  const bool plus = digits.starts_with('+');
  if (plus) digits.remove_prefix(1);
  if (plus && digits.starts_with('-')) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole rest must be a number: "12a" stops before the end and gives 0, as does a value too
  // large for 64 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

mdb::DbResult<json> realm_item_to_json(const mdb::Row& row, bool has_source_browser) {
  json out = json::object();
  auto id = int_at(row, 0);
  if (!id) return id.take_err();
  out["id"] = *id;
  // Column 0 was read above, so these fifteen take indexes 1 to 15 and leave 16 for
  // source_browser.
  SORVANE_TRY(read_columns(row,
                           {{"realm_id", 't'},
                            {"item_id", 't'},
                            {"name", 't'},
                            {"alias", 'o'},
                            {"kind", 't'},
                            {"type", 'o'},
                            {"description", 'o'},
                            {"icon", 'o'},
                            {"path", 'o'},
                            {"bundle_id", 'o'},
                            {"url", 'o'},
                            {"abbrev", 'o'},
                            {"origin", 'o'},
                            {"position", 'i'},
                            {"iat", 'i'}},
                           out, 1));
  out["location"] = out["path"];
  out["source_browser"] = json();
  // Index 16 is read only when the caller says that its SELECT has that column. A value of the
  // wrong type leaves null here and does not fail the item, unlike the columns above.
  if (has_source_browser) {
    if (auto browser = optional_text_at(row, 16)) out["source_browser"] = std::move(*browser);
  }
  out["children_count"] = 0;
  if (out["description"].is_string()) {
    // A description that carries a count is not meant as text, so it becomes null once the number
    // is taken: "P7" ends as children_count 7 without a description. The count is a copy, so
    // overwriting the string it came from does not affect it.
    if (auto count = children_count_of(out["description"].get_ref<const std::string&>())) {
      out["children_count"] = *count;
      out["description"] = json();
    }
  }
  return out;
}

}  // namespace realms
