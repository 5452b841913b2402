/*
 * Turns a realm item into a document for the search index. Every item gets its name, lengths,
 * times and a base usage; applications and files then add further spellings of the name and usage
 * values that depend on their type or age. Fields such as name_raw, words and usage may therefore
 * receive several values in one document. For superlinks, the number in the item id selects
 * parameter rows from the main database, which are read into ordered JSON and then written into
 * the document. The clock, MIME lookup, translations and database come from the context, so a
 * caller can replace them.
 */
#include "realms/realm_documents.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kSuperlinkIdPrefix = "superlink-";
// Added beside the base usage of 1, not in place of it.
constexpr std::int64_t kInstalledAppUsage = 10;
constexpr std::int64_t kOtherAppUsage = 5;

std::int64_t now_secs(const files::FileDocContext& context) {
  if (context.now) return *context.now;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The number of "superlink-<n>": an optional sign, then decimal digits only,
// fitting a signed 64-bit integer.
std::optional<std::int64_t> superlink_number(std::string_view item_id) {
  // "superlink-42" gives 42 and "superlink-+7" gives 7, while "superlink-" and "superlink-4x" give
  // nullopt.
  if (!item_id.starts_with(kSuperlinkIdPrefix)) return std::nullopt;
  std::string_view digits = item_id.substr(kSuperlinkIdPrefix.size());
  bool negative = false;
  // std::from_chars accepts a minus but not a plus, so the sign is taken off here and only a minus
  // is put back.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Refuses a second sign. Without this test "superlink-+-5" would leave "-5", which parses as a
  // valid number.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  // Read with its sign, so the smallest value fits too.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit without an error, so the end position must be checked
  // too; a number too large for 64 bits is caught by the error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// SQLite types each value, not each column, so the type is asked for every cell.
ordered_json column_json(const mdb::Row& row, int index) {
  switch (row.column_type(index)) {
    case SQLITE_INTEGER: return row.column_int(index);
    case SQLITE_FLOAT: return row.column_real(index);
    case SQLITE_TEXT: return row.column_text(index);
    default: return nullptr;  // NULL; a blob has no JSON form
  }
}

// Writes a JSON value into the document keeping the members of its objects
// in their order (the document's own JSON encoder takes them sorted);
// scalars are encoded as the main index encodes them.
sorvane::ValueAddr add_in_order(sorvane::DefaultDocument& doc, const ordered_json& value) {
  if (value.is_array() || value.is_object()) {
    // Children are written to the document first and their addresses collected here; the parent is
    // then stored from that list.
    sorvane::ListWriter list;
    if (value.is_array()) {
      for (const auto& element : value) list.push(add_in_order(doc, element));
      return doc.add_array_list(list.bytes());
    }
    // Keys and values alternate in the list, so an object with two members yields four entries.
    for (const auto& [key, member] : value.items()) {
      list.push(doc.add_str(key));
      list.push(add_in_order(doc, member));
    }
    return doc.add_object_list(list.bytes());
  }
  // Dumping and parsing again converts the ordered JSON type to the plain one; a scalar has no
  // member order to lose.
  return doc.add_json(nlohmann::json::parse(value.dump()));
}

void add_present(sorvane::DefaultDocument& doc, sorvane::Field field, const std::optional<std::string>& value) {
  if (value) doc.add_text(field, *value);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const RealmDocContext& program_realm_doc_context() {
  static const RealmDocContext context{.main_db = &mdb::MAIN_DB, .files = files::program_file_doc_context()};
  return context;
}

ordered_json superlink_param_rows(mdb::Connection& db, std::int64_t superlink_id) {
  // Must match the SELECT's columns in number and order, since index i pairs them. This order also
  // becomes the member order in the stored document.
  static constexpr const char* kKeys[] = {
      "id", "name", "position", "true_position", "default_value", "special_param_type", "required", "superlink_id"};
  ordered_json params = ordered_json::array();
  auto statement = db.prepare(
      "SELECT id, name, position, true_position, default_value, special_param_type, required, superlink_id "
      "FROM SuperlinkParams WHERE superlink_id = ?1 ORDER BY id");
  if (!statement || !statement->bind_int(1, superlink_id)) return ordered_json::array();
  while (true) {
    auto more = statement->step();
    // An error midway drops the rows read so far, so callers get the full list or an empty array.
    if (!more) return ordered_json::array();
    if (!*more) break;
    const auto row = statement->row();
    ordered_json param = ordered_json::object();
    for (int i = 0; i < 8; ++i) param[kKeys[i]] = column_json(row, i);
    params.push_back(std::move(param));
  }
  return params;
}

sorvane::DefaultDocument realm_item_document(const RealmItem& item, const items::SearchFields& f,
                                             const RealmDocContext& context) {
  const std::string& name = item.name;
  const std::string lower = items::lower_cased(name);
  const std::string normalized = items::normalize_index_name(name);
  const std::string alphanumeric = items::strip_non_alphanumeric(name);
  const std::string folded = items::fold_name_diacritics(name);
  const auto suffixes = files::name_suffix_phrases(normalized);
  // Read once, so iat, uat and the recency calculation share one instant.
  const std::int64_t now = now_secs(context.files);
  const bool is_application = item.kind == "Application";
  // These comparisons are exact: "file" or "Dir" would not count as a file here.
  const bool is_file = item.kind == "dir" || item.kind == "File";

  sorvane::DefaultDocument doc;
  doc.add_text(f.id, item.item_id);
  doc.add_text(f.name, name);
  doc.add_text(f.name_raw, lower);
  // Counts bytes, not characters: "Café" in UTF-8 gives 5.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(f.first_letter, items::lower_cased(items::first_character(name)));
  doc.add_text(f.kind, item.kind);
  doc.add_i64(f.iat, now);
  doc.add_i64(f.uat, now);
  doc.add_i64(f.usage, 1);

  if (is_application) {
    doc.add_text(f.name_raw, folded);
    doc.add_text(f.name_tokens, items::normalize_name_words(name));
    // Starts at the second piece, because the whole name already begins with the first. If a name
    // splits into "Face" and "Time", only "time" is added.
    if (const auto pieces = items::split_camel_case(name); pieces.size() >= 2) {
      for (std::size_t i = 1; i < pieces.size(); ++i) doc.add_text(f.name_raw, items::lower_cased(pieces[i]));
    }
    for (const auto& piece : items::split_upper_runs(name)) doc.add_text(f.words, piece);
    if (folded != lower) doc.add_text(f.words, folded);
    const auto translations = context.translations ? context.translations(name) : items::names_in_user_languages(name);
    for (const auto& translation : translations) doc.add_text(f.name_raw, items::lower_cased(translation));
  }

  if (is_file) {
    // Only these facts depend on a path; the spellings after this block are added for files
    // without one too.
    if (item.path) {
      const std::string& path = *item.path;
      const auto mime = context.files.mime_lookup ? files::mime_type_for_path(path, context.files.mime_lookup)
                                                  : files::mime_type_for_path(path);
      doc.add_text(f.mime_type, mime.value_or(""));
      // An unknown modification time counts as 0, the start of the Unix epoch.
      const auto modified = files::file_modified_secs(path).value_or(0);
      doc.add_i64(f.usage, items::recency_level(modified, item.kind, now) + 1);
      doc.add_text(f.extension, files::path_extension(path));
      doc.add_i64(f.executable, files::is_executable_path(path) ? 1 : 0);
    }
    doc.add_text(f.name_raw, alphanumeric);
    doc.add_text(f.name_raw, folded);
    doc.add_text(f.name_tokens, items::normalize_name_words(name));
    if (folded != lower && folded != alphanumeric) doc.add_text(f.words, folded);
    for (const auto& suffix : suffixes) doc.add_text(f.words, suffix);
  }

  if (item.type) {
    doc.add_text(f.type, *item.type);
    if (is_application) {
      // A match adds usage 10 and any other type adds 5. An application without a type keeps just
      // the base value.
      const bool installed = *item.type == "Installed MacOS App" || *item.type == items::kEntryLabel;
      doc.add_i64(f.usage, installed ? kInstalledAppUsage : kOtherAppUsage);
    }
  }
  add_present(doc, f.icon, item.icon);
  if (item.path) {
    doc.add_text(f.path, *item.path);
    doc.add_text(f.location, *item.path);
  }
  add_present(doc, f.bundleID, item.bundle_id);
  add_present(doc, f.url, item.url);
  add_present(doc, f.abbrev, item.abbrev);
  add_present(doc, f.origin, item.origin);
  add_present(doc, f.source_browser, item.source_browser);

  // The lower-cased name is already in name_raw, so words receives only spellings that differ from
  // it.
  if (normalized != lower) doc.add_text(f.words, normalized);
  if (alphanumeric != lower) doc.add_text(f.words, alphanumeric);
  for (const auto& suffix : suffixes) doc.add_text(f.words, suffix);

  if (item.kind == "Superlink") {
    const auto number = superlink_number(item.item_id);
    // Stays null when the id holds no valid number or the context has no database, and the field
    // is then left out.
    const auto shared = number && context.main_db ? context.main_db->get() : nullptr;
    if (shared) {
      ordered_json params;
      {
        // The lock covers just the query; the rows are copied into params, so the document is
        // written without holding it.
        auto db = shared->lock();
        params = superlink_param_rows(*db, *number);
      }
      // Written even when params is empty, so a superlink without parameters stores an empty
      // array.
      doc.add_field_value(f.superlink_params, add_in_order(doc, params));
    }
  }
  return doc;
}

}  // namespace realms
