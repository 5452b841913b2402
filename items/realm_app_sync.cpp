/*
 * Keeps the realms flagged all_applications in step with applications that appear at or vanish
 * from a path. Each realm has rows in the database and a search index of its own, and both entry
 * points update them in that order. The database part runs under the connection lock and collects
 * the ids of the realms it concerns; the lock is released before any index is opened or committed.
 * Adding copies its data from the item index, so the application must be indexed there first,
 * while removing needs only the path. A realm whose index step fails is passed over and the others
 * still get theirs.
 */
#include "items/realm_app_sync.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "items/item_lookup.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

constexpr std::string_view kFlaggedRealms = "SELECT realm_id FROM Realms WHERE all_applications = 1";
// OR IGNORE makes a row that would break a uniqueness rule a silent no-op, which insert_realm_item
// detects by the change count. Alias and source_browser are fixed to NULL and position to 0, so
// thirteen parameters remain to be bound.
constexpr std::string_view kInsertRealmItem =
    "INSERT OR IGNORE INTO RealmItems (realm_id, item_id, name, alias, kind, type, description, icon, path, "
    "bundle_id, url, abbrev, origin, position, iat, source_browser)\n"
    "               VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13, NULL)";
// The time is ?1 here but ?2 in kRecount; run_with takes a flag for this difference.
constexpr std::string_view kRaiseCount = "UPDATE Realms SET item_count = item_count + 1, uat = ?1 WHERE realm_id = ?2";
// DISTINCT matters because a realm can hold several rows with the same path, and each realm should
// be handled once.
constexpr std::string_view kRealmsHoldingPath =
    "SELECT DISTINCT ri.realm_id FROM RealmItems ri\n"
    "           INNER JOIN Realms r ON r.realm_id = ri.realm_id\n"
    "           WHERE r.all_applications = 1 AND ri.path = ?1";
constexpr std::string_view kDeleteRealmItem = "DELETE FROM RealmItems WHERE realm_id = ?1 AND path = ?2";
// Counts the rows afresh instead of subtracting, because a delete by path may remove any number of
// them. With 5 rows of which 2 have the path, the count becomes 3.
constexpr std::string_view kRecount =
    "UPDATE Realms SET item_count = (SELECT COUNT(*) FROM RealmItems WHERE realm_id = ?1), uat = ?2 WHERE realm_id = "
    "?1";
// A realm's index gets a writer of its own for each change.
constexpr std::uint32_t kRealmWriterBudget = 15'000'000;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The first value of the field named `name` when it is a text.
std::optional<std::string> doc_first_text(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema,
                                          std::string_view name) {
  auto field = schema.get_field(name);
  if (!field) return std::nullopt;
  for (const auto& entry : doc.entries()) {
    // The first entry of the field decides: if it is not a text, later entries are not tried.
    if (entry.field() == *field) return doc_value_as_text(doc.read_value(entry.addr()));
  }
  return std::nullopt;
}

// What one RealmItems row takes from a document. The first three members must have a value; the
// optional ones may be missing and go through bind_optional_text.
struct RealmRow {
  std::string item_id;
  std::string name;
  std::string kind;
  std::optional<std::string> type, description, icon, path, bundle_id, url, abbrev, origin;
};

std::optional<RealmRow> realm_row_of(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
  auto text = [&](std::string_view name) { return doc_first_text(doc, schema, name); };
  std::optional<std::string> item_id;
  // The first key that has a text wins, so a document without "id" but with a bundleID gets the
  // bundleID as its item id. realm_app_sync_add later uses the same value to find the document
  // again.
  for (const auto key : {"id", "bundleID", "path", "url"}) {
    if ((item_id = text(key))) break;
  }
  auto name = text("name");
  if (!item_id || !name) return std::nullopt;
  return RealmRow{std::move(*item_id), std::move(*name),    text("kind").value_or("Application"),
                  text("type"),        text("description"), text("icon"),
                  text("path"),        text("bundleID"),    text("url"),
                  text("abbrev"),      text("origin")};
}

// The application's realm row from its document in the item index; none
// when SEARCH_READER is unset or busy for longer than the wait, or the
// document, its key or its name is missing.
std::optional<RealmRow> indexed_row(const std::string& path, const AppWatchContext& context) {
  SearchReader* reader = context.cells->search_reader();
  if (!reader) return std::nullopt;
  // Shared, so that other readers are not shut out, and deferred, so that the wait below has a
  // limit. The lock lasts until the function returns; the row it returns owns its strings and
  // needs nothing from the reader.
  std::shared_lock lock(reader->lock, std::defer_lock);
  if (!lock.try_lock_for(context.waits.realm_reader_wait)) return std::nullopt;
  const auto searcher = reader->reader.searcher();
  auto field = searcher->schema().get_field("path");
  if (!field) return std::nullopt;
  // Looks the path up as one exact term and asks for a single hit, as one document is enough to
  // build the row.
  auto hits = sorvane::search_top_docs(
      *searcher, sorvane::TermQuery(sorvane::Term::from_field_text(*field, path), sorvane::RecordOption::Basic), 1, 0);
  if (!hits || hits->empty()) return std::nullopt;
  auto doc = searcher->fetch_document(hits->front().key);
  if (!doc) return std::nullopt;
  return realm_row_of(*doc, searcher->schema());
}

// The realm ids of a statement's first column; rows without a text id are
// skipped. None when it cannot be prepared or bound.
std::optional<std::vector<std::string>> realm_ids(mdb::Connection& db, std::string_view sql,
                                                  const std::optional<std::string>& parameter = std::nullopt) {
  auto statement = db.prepare(sql);
  if (!statement) return std::nullopt;
  if (parameter && !statement->bind_text(1, *parameter)) return std::nullopt;
  std::vector<std::string> ids;
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) break;
    if (statement->row().column_type(0) == SQLITE_TEXT) ids.push_back(statement->row().column_text(0));
  }
  return ids;
}

// Whether the row was added (an ignored insert adds none).
bool insert_realm_item(mdb::Connection& db, const std::string& realm, const RealmRow& row, std::int64_t now) {
  auto insert = db.prepare(kInsertRealmItem);
  if (!insert) return false;
  const bool bound = insert->bind_text(1, realm) && insert->bind_text(2, row.item_id) &&
                     insert->bind_text(3, row.name) && insert->bind_text(4, row.kind) &&
                     insert->bind_optional_text(5, row.type) && insert->bind_optional_text(6, row.description) &&
                     insert->bind_optional_text(7, row.icon) && insert->bind_optional_text(8, row.path) &&
                     insert->bind_optional_text(9, row.bundle_id) && insert->bind_optional_text(10, row.url) &&
                     insert->bind_optional_text(11, row.abbrev) && insert->bind_optional_text(12, row.origin) &&
                     insert->bind_int(13, now);
  if (!bound || !insert->run()) return false;
  // SQLite reports the changes of the latest completed write on this connection, so this must be
  // read before another statement writes. The caller's lock on the connection keeps other users of
  // it out in between.
  return sqlite3_changes(db.raw()) == 1;
}

// Runs a statement with a realm id and the time; a failure is dropped.
void run_with(mdb::Connection& db, std::string_view sql, const std::string& realm, std::int64_t now, bool time_first) {
  auto statement = db.prepare(sql);
  if (!statement) return;
  // Each arm of the conditional makes both binds, since && binds tighter than ?:.
  const bool bound = time_first ? statement->bind_int(1, now) && statement->bind_text(2, realm)
                                : statement->bind_text(1, realm) && statement->bind_int(2, now);
  if (bound) (void)statement->run();
}

// Commits the realm's writer and reloads the realm's searcher, or says why
// not.
void commit_realm(sorvane::IndexWriter& writer, const std::string& realm, const AppWatchContext& context) {
  // The reload comes after the commit because a searcher sees committed documents only. A failed
  // commit leaves nothing new to show, so the reload is skipped.
  if (auto committed = writer.commit(); !committed) {
    std::cerr << "[realm-app-sync] Commit failed for realm " << realm << ": " << committed.error().display()
              << std::endl;
    return;
  }
  reload_realm_searcher(realm, *context.realm_maps, context.waits.realm_map_wait);
}

}  // namespace

void realm_app_sync_add(const std::string& path, const AppWatchContext& context) {
  // Read before the connection is locked, so the reader lock and the database lock are not held
  // together.
  const auto row = indexed_row(path, context);
  if (!row) return;
  const auto connection = runtime::required(context.realm_db, "realm_db").get();
  if (!connection) return;
  std::vector<std::string> joined;
  {
    auto db = connection->lock();
    const auto flagged = realm_ids(*db, kFlaggedRealms);
    if (!flagged || flagged->empty()) return;
    const std::int64_t now = now_seconds();
    for (const auto& realm : *flagged) {
      // Only a row really added counts, and only such a realm's index gets
      // the document: the realm may hold the application already.
      if (!insert_realm_item(*db, realm, *row, now)) continue;
      run_with(*db, kRaiseCount, realm, now, true);
      // Only these realms go on to the index step. If three realms are flagged and one already
      // holds the application, two counts are raised and two ids are kept.
      joined.push_back(realm);
    }
  }
  for (const auto& realm : joined) {
    auto index = realm_index_lookup(realm, *context.realm_maps, context.waits.realm_map_wait);
    if (!index) continue;
    // Fetched anew for each realm because add_document below consumes the document by move.
    auto doc = find_item_doc_by_key(row->item_id, *context.cells);
    if (!doc) continue;
    auto writer = sorvane::IndexWriter::new_with_budget(*index->index, kRealmWriterBudget);
    if (!writer) continue;
    (void)writer->add_document(std::move(*doc));
    commit_realm(*writer, realm, context);
  }
}

// Works from the path alone and does not consult the item index, so it does not matter whether the
// application's document is still there.
void realm_app_sync_remove(const std::string& path, const AppWatchContext& context) {
  const auto connection = runtime::required(context.realm_db, "realm_db").get();
  if (!connection) return;
  std::vector<std::string> holding;
  {
    auto db = connection->lock();
    auto found = realm_ids(*db, kRealmsHoldingPath, path);
    // With no realm holding the path there is nothing to delete, and the function ends without
    // printing its message.
    if (!found || found->empty()) return;
    holding = std::move(*found);
    const std::int64_t now = now_seconds();
    for (const auto& realm : holding) {
      if (auto statement = db->prepare(kDeleteRealmItem)) {
        if (statement->bind_text(1, realm) && statement->bind_text(2, path)) (void)statement->run();
      }
      // Runs even when the delete did not, which does no harm because the count is taken from the
      // rows that are there.
      run_with(*db, kRecount, realm, now, false);
    }
  }
  for (const auto& realm : holding) {
    auto index = realm_index_lookup(realm, *context.realm_maps, context.waits.realm_map_wait);
    if (!index) continue;
    // The field is looked up in each realm's own schema, and the term is built from it, because a
    // field handle belongs to the schema it came from.
    auto field = index->index->schema().get_field("path");
    if (!field) continue;
    auto writer = sorvane::IndexWriter::new_with_budget(*index->index, kRealmWriterBudget);
    if (!writer) continue;
    delete_item_docs_by_term(*writer, sorvane::Term::from_field_text(*field, path));
    commit_realm(*writer, realm, context);
  }
  std::cout << "[realm-app-sync] Removed app at '" << path << "' from " << holding.size() << " realm(s)" << std::endl;
}

}  // namespace items
