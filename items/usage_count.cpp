/*
 * Raises an item's usage count and stores its latest query in the search index. count_item_usage
 * picks a route by the item's kind: the general path finds the stored document and replaces it
 * with an updated copy, the superlink path counts in a document and then in a database row, and
 * the Shortcut path builds a new document from the item alone. The general and Shortcut paths
 * delete, add and commit, then reload a reader, because a search sees only what its reader last
 * loaded. Errors travel back as results to count_item_usage, which prints them. start_usage_task
 * runs a count and then the history hook on a task pool.
 */
#include "items/usage_count.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "items/item_lookup.h"
#include "items/item_schema.h"
#include "items/name_derivations.h"
#include "items/superlink_docs.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;

// Returned by the general path; the Shortcut path reports the same unset handles through
// kSearchFieldsMissing and kSearchReaderMissing. The tests compare the first text word for word.
constexpr const char* kSearchFieldsUnset = "Search fields not initialized";
constexpr const char* kSearchReaderUnset = "Search reader not initialized";
// The increment happens inside SQL, so the row's own count is raised whatever usage the item
// carries. An id that matches no row updates nothing and is not an error.
constexpr const char* kSuperlinkUsageSql = "UPDATE Superlinks SET usage = usage + 1, last_used_at = ?1 WHERE id = ?2";
// A realm's index gets a writer of its own for each update.
constexpr std::uint32_t kUsageWriterBudget = 15'000'000;

// Member `key` when it is a text.
std::optional<std::string> text_of(const json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  // A missing member and one of another type give the same answer, so callers handle a single
  // case: an id of 5 counts as no id.
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One more launch; a count already at the top of the range stays there.
std::int64_t plus_one(std::int64_t usage) {
  // The test comes before the addition because signed overflow is undefined behaviour.
  return usage == std::numeric_limits<std::int64_t>::max() ? usage : usage + 1;
}

// The item's own count plus one (the Shortcut path): 2 when it is missing,
// not a number, a fraction or outside the signed range.
std::int64_t item_usage_plus_one(const json& item) {
  if (!item.is_object()) return 2;
  auto it = item.find("usage");
  if (it == item.end()) return 2;
  // nlohmann::json answers true to is_number_integer for unsigned values too, so this branch must
  // come first; otherwise a value above 2^63 - 1 would be read as signed. 4 gives 5, while
  // 9223372036854775808 does not fit and gives 2.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? plus_one(static_cast<std::int64_t>(v))
               : 2;
  }
  if (it->is_number_integer()) return plus_one(it->get<std::int64_t>());
  if (it->is_number_float()) {
    // A whole-valued double counts like an integer: 2.0 gives 3, but 2.5 gives 2. NaN differs from
    // itself and so fails the first comparison, and infinity fails the range test. The cast below
    // is undefined outside the range, so these checks must precede it.
    const double v = it->get<double>();
    // 2^63 is the first value above the range; -2^63 is in it.
    if (std::trunc(v) != v || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return 2;
    return plus_one(static_cast<std::int64_t>(v));
  }
  return 2;
}

// The number of characters (Unicode scalar values) of UTF-8 text: every
// byte that does not continue a sequence.
std::int64_t char_count(std::string_view text) {
  std::int64_t n = 0;
  // A continuation byte has the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. "é" is the two
  // bytes C3 A9, and only C3 is counted.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The query value as the document takes it: a text stays a text.
void add_query_value(sorvane::DefaultDocument& doc, sorvane::Field field, const json& query) {
  if (query.is_string()) {
    doc.add_text(field, query.get_ref<const std::string&>());
  } else {
    doc.add_field_value(field, sorvane::json_value_to_document_value(doc, query));
  }
}

// A clock set in the context wins, which lets the tests pin last_used_at to a known value.
std::int64_t now_ms(const UsageContext& context) {
  if (context.now_ms) return context.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- the general path ------------------------------------------------------

// Where the item's document lives.
struct Target {
  // Both members are set or neither is, since choose_target returns an empty Target or fills the
  // two together. general_path relies on this: it tests realm and then dereferences realm_id.
  std::optional<std::string> realm_id;      // none: the item index
  std::shared_ptr<const RealmIndex> realm;  // the realm's bundle
};

// An item without a realm object, with a realm id that is not a text, or with a realm that
// get_realm_index has no bundle for falls back to the item index instead of failing.
Target choose_target(const json& item, const UsageContext& context) {
  if (!item.is_object()) return {};
  auto realm = item.find("realm");
  if (realm == item.end() || !realm->is_object()) return {};
  auto id = text_of(*realm, "id");
  if (!id) return {};
  auto bundle = get_realm_index(*id, *context.realm_maps);
  if (!bundle) return {};
  // The shared pointer keeps the index and its reader alive for the whole count, even if the map
  // drops the bundle meanwhile.
  return Target{std::move(id), std::move(bundle)};
}

// The key term's field and the item's key, or the error of a missing key.
sorvane::Result<std::pair<sorvane::Field, std::string>> item_key(const json& item, const std::string& kind,
                                                                 const SearchFields& f) {
  // The handles in f must come from the schema of the index that is searched and written, because
  // the field chosen here goes into both the look-up and the delete.
  if (kind == "Application") {
    auto key = text_of(item, "bundleID");
    if (!key) return sorvane::err(std::string("Missing 'bundleID' for Application"));
    return std::pair{f.bundleID, std::move(*key)};
  }
  if (kind == "File" || kind == "dir") {
    auto key = text_of(item, "path");
    if (!key) return sorvane::err(std::string("Missing 'path' for File/dir"));
    return std::pair{f.path, std::move(*key)};
  }
  // Contact, Command and Bookmark reach this point; the kind is put into the message, as in
  // "Missing 'id' for Bookmark".
  auto key = text_of(item, "id");
  if (!key) return sorvane::err("Missing 'id' for " + kind);
  return std::pair{f.id, std::move(*key)};
}

// The stored document is the one holding both the key and the kind.
std::unique_ptr<sorvane::Query> key_and_kind_query(const SearchFields& f,
                                                   const std::pair<sorvane::Field, std::string>& key,
                                                   const std::string& kind) {
  // Both clauses are Must, so a key stored under another kind is no match: a Contact with id
  // "cmd-1" does not touch the Command with that id.
  std::vector<sorvane::BooleanQuery::Subquery> clauses;
  clauses.emplace_back(sorvane::Occur::Must,
                       std::make_unique<sorvane::TermQuery>(sorvane::Term::from_field_text(key.first, key.second),
                                                            sorvane::RecordOption::Basic));
  clauses.emplace_back(
      sorvane::Occur::Must,
      std::make_unique<sorvane::TermQuery>(sorvane::Term::from_field_text(f.kind, kind), sorvane::RecordOption::Basic));
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses));
}

// A File's text, read before any lock is taken. None when no extractor
// fits its type, the file was skipped or the extraction failed (printed).
struct FileContent {
  std::optional<std::string> text;
  // Set from the MIME type before the extraction runs, so it can be true while text is empty;
  // replacement_document looks at it only when there is a text.
  bool from_text_file = false;
};

FileContent extract_file_content(const json& item, const UsageExtractors& extractors) {
  // A missing type becomes an empty string, which fits none of the three tests below, so no
  // extractor runs.
  const std::string mime = text_of(item, "mime_type").value_or("");
  const std::string path = text_of(item, "path").value_or("");
  FileContent content;
  const UsageExtractors::Extract* extract = nullptr;
  if (mime.starts_with("text")) {
    extract = &extractors.text;
    content.from_text_file = true;
  } else if (mime.ends_with("pdf")) {
    extract = &extractors.pdf;
  } else if (mime.starts_with("image")) {
    extract = &extractors.image;
  }
  // Calling an empty std::function throws, so an extractor that is not set is treated like a type
  // without one.
  if (!extract || !*extract) return content;
  auto text = (*extract)(path);
  if (text) {
    // A successful but empty extraction still sets text, and replacement_document then drops the
    // stored preview as it does for any new text.
    content.text = std::move(*text);
  } else if (!text.error().starts_with("skip:")) {
    std::cerr << "[index] " << path << " -> " << text.error() << std::endl;
  }
  return content;
}

// The replacement: every other stored value in stored order and type, the
// new usage and query, the name fields that are not stored, and a File's
// new content. A File without new text keeps its stored preview.
sorvane::DefaultDocument replacement_document(const sorvane::DefaultDocument& old, const SearchFields& f,
                                              const json& query, const std::optional<FileContent>& file) {
  // True only for a File whose extraction gave no text; there is nothing to put in the place of
  // its old preview.
  const bool keep_preview = file && !file->text;
  // Eight is the most values added after the loop: usage, query, three name fields and three
  // content fields.
  auto doc = sorvane::DefaultDocument::with_capacity(old.entries().size() + 8);
  std::optional<std::int64_t> old_usage;
  bool usage_seen = false;
  std::optional<std::string> name;
  for (const auto& entry : old.entries()) {
    const auto field = entry.field();
    const auto value = old.read_value(entry.addr());
    if (field == f.usage) {
      // Only the first usage value counts: 41 followed by 99 gives 42. The separate flag is needed
      // because a first value that is not readable as an integer leaves old_usage empty, and
      // without the flag a later value would take its place.
      if (!usage_seen) old_usage = doc_value_as_i64(value);
      usage_seen = true;
      continue;
    }
    // The first name that reads as a text feeds the derived fields below. The name itself is still
    // copied at the end of the loop, as are further names.
    if (field == f.name && !name) name = doc_value_as_text(value);
    // A copied query would stand beside the new one as a second value. The two content fields come
    // back only from a fresh extraction.
    if (field == f.query || field == f.content || field == f.content_exact) continue;
    if (field == f.content_preview && !keep_preview) continue;
    // The value passes on without a detour through JSON, so an integer keeps its type and a text
    // that looks like a date stays a text.
    doc.add_field_value(field, doc.add_value_view(value));
  }
  // A document without a readable count becomes 2, the same start as in item_usage_plus_one.
  doc.add_i64(f.usage, old_usage ? plus_one(*old_usage) : 2);
  add_query_value(doc, f.query, query);
  // These fields are missing from the stored entries, so a rewrite that did not derive them again
  // would lose them. For "  Ärger Tools " name_exact becomes "ärger tools", while name_length
  // counts the untrimmed name and gives 14.
  if (name) {
    doc.add_text(f.name_tokens, *name);
    doc.add_text(f.name_exact, lower_cased(trim_whitespace(*name)));
    doc.add_i64(f.name_length, char_count(*name));
  }
  if (file && file->text) {
    doc.add_text(f.content, *file->text);
    doc.add_text(f.content_exact, *file->text);
    // The text of a PDF or an image doubles as its preview; a text file gets no preview value at
    // all.
    if (!file->from_text_file) doc.add_text(f.content_preview, *file->text);
  }
  return doc;
}

// Look-up, build, delete, add and commit on a held writer.
sorvane::Result<void> rewrite_document(sorvane::IndexWriter& writer, const sorvane::IndexReader& reader,
                                       std::shared_timed_mutex* reader_lock, const SearchFields& f,
                                       const std::pair<sorvane::Field, std::string>& key, const std::string& kind,
                                       const json& query, const std::optional<FileContent>& file) {
  // One query serves the look-up and the delete, so what is removed matches the same key and kind
  // as what was read.
  const auto lookup = key_and_kind_query(f, key, kind);
  std::optional<sorvane::DefaultDocument> replacement;
  {
    // This block ends the shared hold before the writes. reload_item_reader later wants the same
    // mutex exclusively, and a shared hold still kept by this thread would make that attempt time
    // out.
    std::shared_lock<std::shared_timed_mutex> lock;
    // The realm path passes null here; the lock object then owns nothing and its destructor does
    // nothing.
    if (reader_lock) lock = std::shared_lock(*reader_lock);
    const auto searcher = reader.searcher();
    auto hits = sorvane::search_top_docs(*searcher, *lookup, 1, 0);
    if (!hits) return sorvane::err(hits.error().display());
    // Returns before the writer is used, so a launch of an unknown item deletes nothing.
    if (hits->empty()) return sorvane::err("Document not found for kind: " + kind);
    auto old = searcher->fetch_document(hits->front().key);
    if (!old) return sorvane::err(old.error().display());
    replacement = replacement_document(*old, f, query, file);
  }
  // The delete has to come before the add: the replacement carries the same key and kind, so a
  // later delete could remove it as well.
  if (auto deleted = writer.delete_query(lookup->clone_query()); !deleted) {
    return sorvane::err(deleted.error().display());
  }
  if (auto added = writer.add_document(std::move(*replacement)); !added) return sorvane::err(added.error().display());
  if (auto committed = writer.commit(); !committed) return sorvane::err(committed.error().display());
  return sorvane::ok();
}

// Settles the target, its field handles, the key and a File's text first, and only then takes
// locks or opens a writer. A launch with a missing key therefore fails without making anyone wait.
sorvane::Result<void> general_path(const json& item, const std::string& kind, const UsageContext& context) {
  // Required for a realm item too, since this check runs before the target is chosen.
  const SearchFields* item_fields = context.cells->search_fields();
  if (!item_fields) return sorvane::err(std::string(kSearchFieldsUnset));
  const Target target = choose_target(item, context);
  // A realm's index has the item schema; its own handles are looked up.
  const SearchFields f = target.realm ? resolve_search_fields(target.realm->index->schema()) : *item_fields;
  // A launch without a query stores an empty text, so the query of an earlier launch does not
  // linger.
  const json query = item.contains("query") ? item["query"] : json("");
  auto key = item_key(item, kind, f);
  if (!key) return sorvane::err(key.error());
  std::optional<FileContent> file;
  // A dir shares the path key with a File but has no content, so file stays empty for it and no
  // extractor is called.
  if (kind == "File") file = extract_file_content(item, context.extractors);

  if (!target.realm) {
    SearchReader* reader = context.cells->search_reader();
    if (!reader) return sorvane::err(std::string(kSearchReaderUnset));
    IndexWriterCell* writer = context.cells->index_writer();
    if (!writer) return sorvane::err(std::string(kIndexWriterMissing));
    // The reload stays inside the writer's hold, so the next count reads
    // this one's document.
    std::lock_guard hold(writer->lock);
    auto written = rewrite_document(writer->writer, reader->reader, &reader->lock, f, *key, kind, query, file);
    if (!written) return written;
    // The count is committed by now, and reload_item_reader returns nothing, so a busy reader does
    // not turn it into a reported failure.
    reload_item_reader(std::nullopt, context);
    return sorvane::ok();
  }

  // The realm's reader in REALM_SEARCHERS; the bundle's own while the map
  // has none.
  auto reader = context.realm_maps->searchers.try_get(*target.realm_id, kRealmLookupWait).value_or(nullptr);
  // Remembered before the fallback replaces reader, because it decides the reload: a reader from
  // the map is reloaded through the map, the bundle's own directly.
  const bool in_map = reader != nullptr;
  if (!in_map) reader = target.realm->reader;
  if (!reader) return sorvane::err(std::string(kSearchReaderUnset));
  auto writer = sorvane::IndexWriter::new_with_budget(*target.realm->index, kUsageWriterBudget);
  if (!writer) return sorvane::err(writer.error().display());
  auto written = rewrite_document(*writer, *reader, nullptr, f, *key, kind, query, file);
  if (!written) return written;
  if (in_map) {
    reload_item_reader(*target.realm_id, context);
  } else {
    (void)reader->reload();  // dropped on failure, as the map's reload
  }
  return sorvane::ok();
}

// ---- the superlink path ----------------------------------------------------

// The row id: the part of the item's id after its last "-", trimmed.
std::string superlink_row_id(const json& item) {
  const std::string id = text_of(item, "id").value_or("");
  const auto dash = id.rfind('-');
  // "superlink-12" gives "12", and an id without a dash is used whole. A missing id gives an empty
  // string, which goes on to the update like any other row id.
  return trim_whitespace(dash == std::string::npos ? std::string_view(id) : std::string_view(id).substr(dash + 1));
}

sorvane::Result<void> superlink_path(const json& item, const UsageContext& context) {
  // The document's own failures are not reported.
  (void)superlink_usage_to_doc(item, *context.cells);
  const std::string row_id = superlink_row_id(item);
  // "superlink-0" stops here: its document has been counted, but the row with id 0 is left alone
  // and the database is not needed.
  if (row_id == "0") return sorvane::ok();
  auto connection = runtime::required(context.main_db, "main_db").get();
  // By this point the document step has already run, so an unset database costs only the row's
  // count.
  if (!connection) return sorvane::err(std::string(mdb::kDatabaseNotInitialized));
  auto db = connection->lock();
  // Gathering the steps in a lambda lets each of them return its own error to the single print
  // below. The connection stays locked until the function returns.
  auto run = [&]() -> mdb::DbResult<void> {
    auto stmt = db->prepare(kSuperlinkUsageSql);
    if (!stmt) return sorvane::err(stmt.error());
    if (auto bound = stmt->bind_int(1, now_ms(context)); !bound) return bound;
    if (auto bound = stmt->bind_text(2, row_id); !bound) return bound;
    return stmt->run();
  };
  // A failed row update is printed here under its own label and the result stays ok, so
  // count_item_usage adds no "[usage]" line to it.
  if (auto ran = run(); !ran) std::cout << "UPDATE_SUPERLINK_USAGE_DB_ERR -- " << ran.error().message << std::endl;
  return sorvane::ok();
}

// ---- the Shortcut path -----------------------------------------------------

// The first character (UTF-8 sequence) of the text.
std::string first_character_by_lead(const std::string& text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte tells the length: 110xxxxx starts two bytes, 1110xxxx three and 11110xxx four.
  // "é" starts with C3, and C3 >> 5 is 6, so two bytes are taken. Another byte counts as one, and
  // the minimum below keeps a cut-off sequence inside the text.
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  return text.substr(0, std::min(n, text.size()));
}

// The stored document is not read, so the new count comes from the item: a stored 9 and an item
// usage of 4 give 5. Values that the item lacks are not carried over either. The reader is needed
// only for the reload at the end.
sorvane::Result<void> shortcut_path(const json& item, const UsageContext& context) {
  const SearchFields* fields = context.cells->search_fields();
  IndexWriterCell* writer = context.cells->index_writer();
  SearchReader* reader = context.cells->search_reader();
  if (!writer) return sorvane::err(std::string(kIndexWriterMissing));
  if (!fields) return sorvane::err(std::string(kSearchFieldsMissing));
  if (!reader) return sorvane::err(std::string(kSearchReaderMissing));
  const auto& f = *fields;
  // Held until return, so the delete, add, commit and reload of one Shortcut cannot mix with
  // another count on this writer. The reader's lock is taken after it, in the same order as on the
  // general path.
  std::lock_guard hold(writer->lock);
  // A Shortcut's id is stored in the bundleID field, which is why the old document is deleted by
  // that field.
  const auto id = text_of(item, "id");
  if (!id) return sorvane::err(std::string("Missing 'id' field in the item"));
  (void)writer->writer.delete_term(sorvane::Term::from_field_text(f.bundleID, *id));

  const std::string name = text_of(item, "name").value_or("");
  const std::string lower = lower_cased(name);
  // Taken from the lowered name, so "Éclair" files under "é"; an empty name files under "s".
  const std::string first = lower.empty() ? std::string("s") : first_character_by_lead(lower);
  const std::string folded = fold_name_diacritics(name);
  auto text = [&item](const char* key) { return text_of(item, key).value_or(""); };

  sorvane::DefaultDocument doc;
  doc.add_text(f.bundleID, *id);
  doc.add_text(f.abbrev, text("abbrev"));
  // The size is in bytes: "Café Menü" gives 11, as each accented letter takes two.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(lower.size()));
  const json query = item.contains("query") ? item["query"] : json(nullptr);
  doc.add_field_value(f.query, sorvane::json_value_to_document_value(doc, query));
  doc.add_text(f.first_letter, first);
  // name_raw holds several values: the lowered name, its folded form even when that is equal, and
  // the later camel-case pieces. "PhotoBooth" gives "photobooth" twice and then "booth".
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_raw, folded);
  doc.add_text(f.type, text("type"));
  doc.add_text(f.name, name);
  doc.add_text(f.path, text("path"));
  doc.add_text(f.location, text("location"));
  doc.add_text(f.icon, text("icon"));
  doc.add_text(f.kind, "Shortcut");
  doc.add_i64(f.usage, item_usage_plus_one(item));
  for (const auto& suffix : name_word_suffixes(lower)) doc.add_text(f.words, suffix);
  const auto pieces = split_camel_case(name);
  // Starts at the second piece, because the whole lowered name already begins with the first. An
  // empty list or a single piece adds nothing.
  for (std::size_t i = 1; i < pieces.size(); ++i) doc.add_text(f.name_raw, lower_cased(pieces[i]));
  for (const auto& word : split_upper_runs(name)) doc.add_text(f.words, word);
  // Added only when folding changed something: "Café Menü" brings "cafe menu", "PhotoBooth"
  // nothing more.
  if (folded != lower) doc.add_text(f.words, folded);

  if (auto added = writer->writer.add_document(std::move(doc)); !added) {
    std::cerr << "ERR updating shortcut in search index -- " << added.error().display() << std::endl;
  }
  if (auto committed = writer->writer.commit(); !committed) return sorvane::err(committed.error().display());
  // Waits for the reader without a limit and reports a failed reload, unlike reload_item_reader.
  std::unique_lock lock(reader->lock);
  if (auto reloaded = reader->reader.reload(); !reloaded) return sorvane::err(reloaded.error().display());
  return sorvane::ok();
}

}  // namespace

runtime::RequiredHook<UsageExtractors>& usage_extractors() {
  // Created once, on first use, and not freed, so a task still running while the program exits
  // cannot meet a destroyed hook.
  static auto* hook = new runtime::RequiredHook<UsageExtractors>("usage_extractors");
  return *hook;
}

UsageContext program_usage_context() {
  UsageContext context;
  context.main_db = &mdb::MAIN_DB;
  // Each lambda asks for the hook when it is called, not when the context is made, so a context
  // may exist before the extractors are bound.
  context.extractors = UsageExtractors{
      .text = [](const std::string& path) { return usage_extractors().get().text(path); },
      .pdf = [](const std::string& path) { return usage_extractors().get().pdf(path); },
      .image = [](const std::string& path) { return usage_extractors().get().image(path); },
  };
  return context;
}

void reload_item_reader(std::optional<std::string_view> realm_id, const UsageContext& context) {
  if (realm_id) {
    reload_realm_searcher(*realm_id, *context.realm_maps, context.reload_wait);
    return;
  }
  SearchReader* reader = context.cells->search_reader();
  if (!reader) return;
  // Built without locking, so that try_lock_for can limit the wait.
  std::unique_lock lock(reader->lock, std::defer_lock);
  if (!lock.try_lock_for(context.reload_wait)) return;
  (void)reader->reader.reload();
}

void count_item_usage(const json& item, const UsageContext& context) {
  // Tested before the kind, so a spotlight item prints nothing even when its kind is missing. An
  // absent origin compares unequal and goes on.
  if (text_of(item, "origin") == "spotlight") return;
  // A missing kind, or one that is not a text, shares the branch of an item whose kind is
  // literally "ERR".
  const std::string kind = text_of(item, "kind").value_or("ERR");
  sorvane::Result<void> done = sorvane::ok();
  if (kind == "Application" || kind == "File" || kind == "dir" || kind == "Contact" || kind == "Command" ||
      kind == "Bookmark") {
    done = general_path(item, kind, context);
  } else if (kind == "Superlink") {
    done = superlink_path(item, context);
  } else if (kind == "Shortcut") {
    done = shortcut_path(item, context);
  } else if (kind == "N/A") {
    std::cout << "N/A -- Item is not updatable" << std::endl;
  } else if (kind == "ERR") {
    std::cout << "ERR -- Could not update item" << std::endl;
  }
  // A kind that no branch names leaves done at ok and so stays silent.
  if (!done) std::cerr << "[usage] Failed to update " << kind << " usage: " << done.error() << std::endl;
}

runtime::RequiredHook<AppendCommandHistory>& append_command_history() {
  // Kept for the life of the program, because queued tasks hold a reference to it.
  static auto* hook = new runtime::RequiredHook<AppendCommandHistory>("append_command_history");
  return *hook;
}

void start_usage_task(runtime::TaskPool& pool, json item, UsageContext context,
                      const runtime::RequiredHook<AppendCommandHistory>& history) {
  // The item and context move into the task, but history is captured by reference, so the hook
  // must outlive the task.
  pool.spawn([item = std::move(item), context = std::move(context), &history] {
    count_item_usage(item, context);
    // count_item_usage hands back no result, so the history gets the item after a failed count as
    // well.
    history.get()(item);
  });
}

void start_usage_task(json item) {
  start_usage_task(runtime::blocking_pool(), std::move(item), program_usage_context(), append_command_history());
}

}  // namespace items
