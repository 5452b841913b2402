/*
 * Keeps the members of realms in step with the items themselves: it fills a realm with all items
 * of a kind, adds a new item to the realms flagged for its kind, and passes changes and removals
 * on to the realms holding an item. Rows are changed under the REALM_DB lock. Where index work
 * follows, the realm ids are copied out first and the lock is released before an index is written
 * or a reindex scheduled. When REALM_DB is not open, these calls return without doing anything.
 */
#include "realms/realm_membership.h"

#include <iostream>
#include <memory>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "realms/realm_commands.h"
#include "realms/realm_index.h"
#include "realms/realm_statements.h"
#include "realms/term_query.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

using std::optional;
using std::string;

// The numbered parameters must stay in the order of the value list in insert_member. Alias and
// position are fixed here: a new row has no alias and stands at position 0.
constexpr std::string_view kInsertMember =
    "INSERT OR IGNORE INTO RealmItems (realm_id, item_id, name, alias, kind, type, description, icon, path, "
    "bundle_id, url, abbrev, origin, position, iat, source_browser) "
    "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13, ?14)";
// Counts the rows afresh rather than adjusting the old number, so it holds after any mix of
// inserts and deletes. It must run after them, under the same lock.
constexpr std::string_view kRecountAndStamp =
    "UPDATE Realms SET item_count = (SELECT COUNT(*) FROM RealmItems WHERE realm_id = ?1), uat = ?2 "
    "WHERE realm_id = ?1";
constexpr std::string_view kRealmsHolding = "SELECT DISTINCT realm_id FROM RealmItems WHERE item_id = ?1";

// The texts of the statement's first column (rows without a text there are
// skipped); none when it cannot be prepared.
optional<std::vector<string>> first_column(mdb::Connection& db, std::string_view sql,
                                           const std::vector<StatementValue>& values) {
  auto statement = bound(db, sql, values);
  if (!statement) return std::nullopt;
  std::vector<string> texts;
  for (;;) {
    auto stepped = statement->step();
    // A failed step ends the loop just as the last row does, so the caller gets the texts read up
    // to then.
    if (!stepped || !*stepped) break;
    if (statement->row().column_type(0) == SQLITE_TEXT) texts.push_back(statement->row().column_text(0));
  }
  return texts;
}

// The realms whose flag for the kind is set; none for a kind without a
// flag or a statement that cannot be prepared.
optional<std::vector<string>> flagged_realms(mdb::Connection& db, std::string_view kind) {
  // A column name cannot be a bound parameter, so it is joined into the statement. It comes from
  // the fixed names in realm_sync_flag_column, not from the kind passed in.
  auto column = realm_sync_flag_column(kind);
  if (!column) return std::nullopt;
  return first_column(db, "SELECT realm_id FROM Realms WHERE " + string(*column) + " = 1", {});
}

// Inserts the item at position 0 unless the realm holds its id; whether a
// row was added.
bool insert_member(mdb::Connection& db, const string& realm_id, const NewMemberItem& item, std::int64_t now) {
  auto inserted = run(db, kInsertMember,
                      {realm_id, item.id, item.name, item.kind, item.type, item.description, item.icon, item.path,
                       item.bundle_id, item.url, item.abbrev, item.origin, now, item.source_browser});
  // An ignored insert changes no row and gives false, as does a failed statement; the caller
  // raises item_count only on true.
  return inserted && *inserted > 0;
}

// The item of the kind the realm should hold, from its stored document.
NewMemberItem member_of(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema, const string& key,
                        const string& kind) {
  // A missing name becomes empty and a missing kind becomes the one searched for, while the other
  // fields stay unset. The id is the key the caller chose, which may have come from a field other
  // than "id".
  auto text = [&](std::string_view field) { return sorvane::document_first_value(schema, doc, field); };
  return NewMemberItem{key,
                       text("name").value_or(""),
                       text("kind").value_or(kind),
                       text("type"),
                       text("description"),
                       text("icon"),
                       text("path"),
                       text("bundleID"),
                       text("url"),
                       text("abbrev"),
                       text("origin"),
                       text("source_browser")};
}

// The best items of the kind in the item index, one per key, in hit order.
// None when the reader is missing or busy, or the search fails; an empty
// list when the index holds nothing of the kind.
optional<std::vector<NewMemberItem>> indexed_items_of_kind(const RealmContext& context, const string& kind) {
  items::SearchReader* reader = context.cells ? context.cells->search_reader() : nullptr;
  if (!reader) return std::nullopt;
  // The wait is bounded, so a reader held elsewhere makes the call give up instead of blocking.
  // Once taken, the shared lock lasts until the function returns, covering the search and the
  // fetching of documents.
  std::shared_lock read(reader->lock, std::defer_lock);
  if (!read.try_lock_for(context.sync_reader_wait)) return std::nullopt;
  const auto searcher = reader->reader.searcher();
  const sorvane::Schema& schema = searcher->schema();
  auto kind_field = schema.get_field("kind");
  if (!kind_field) return std::nullopt;
  std::unique_ptr<sorvane::Query> query = term_query(*kind_field, kind);
  // Commands count only when their origin is "user"; both clauses are required, so other commands
  // never enter a realm this way.
  if (kind == "Command") {
    auto origin = schema.get_field("origin");
    if (!origin) return std::nullopt;
    std::vector<sorvane::BooleanQuery::Subquery> clauses;
    clauses.emplace_back(sorvane::Occur::Must, std::move(query));
    clauses.emplace_back(sorvane::Occur::Must, term_query(*origin, "user"));
    query = std::make_unique<sorvane::BooleanQuery>(std::move(clauses));
  }
  auto hits = sorvane::search_top_docs(*searcher, *query, kKindSyncLimit, 0);
  if (!hits) return std::nullopt;
  std::vector<NewMemberItem> found;
  std::set<string> keys;
  for (const auto& hit : *hits) {
    auto doc = searcher->fetch_document(hit.key);
    if (!doc) continue;
    optional<string> key;
    // The first of these fields with a value is the key. A document without id and bundleID but
    // with the path /a/b and a url is known as /a/b.
    for (const char* field : {"id", "bundleID", "path", "url"}) {
      if ((key = sorvane::document_first_value(schema, *doc, field))) break;
    }
    // The set refuses a key it has already seen, so of several hits with one key the earliest is
    // kept. A document without a key is left out, since its row would have no item_id.
    if (!key || !keys.insert(*key).second) continue;
    found.push_back(member_of(*doc, schema, *key, kind));
  }
  return found;
}

}  // namespace

// Also tells callers whether a kind can be synced at all: none means that no realm can ask for all
// items of it.
optional<std::string_view> realm_sync_flag_column(std::string_view kind) {
  if (kind == "Command") return "all_custom_commands";
  if (kind == "Bookmark") return "all_bookmarks";
  if (kind == "Superlink") return "all_superlinks";
  return std::nullopt;
}

// Compares the ids in the item index with those the realm holds of the kind. With a and b in the
// index and b and c in the realm, a is inserted, c deleted and b left as it is. Only rows and the
// count change here; the realm's index is not written.
void add_all_items_of_kind_to_realm(const string& realm_id, const string& kind, const RealmContext& context) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return;
  // Read before the database lock is taken, so a wait for the reader does not hold up other users
  // of REALM_DB.
  const auto indexed = indexed_items_of_kind(context, kind);
  // Nothing to go by: keep the realm as it is rather than empty it.
  if (!indexed || indexed->empty()) return;
  auto db = shared->lock();
  // Limited to the kind, so that members of other kinds are not mistaken for items that have left
  // the index.
  auto held = first_column(*db, "SELECT item_id FROM RealmItems WHERE realm_id = ?1 AND kind = ?2", {realm_id, kind});
  if (!held) return;
  const std::set<string> held_ids(held->begin(), held->end());
  std::set<string> indexed_ids;
  const std::int64_t now = context.now();
  for (const NewMemberItem& item : *indexed) {
    indexed_ids.insert(item.id);
    // The result can be ignored because the count is taken afresh at the end.
    if (!held_ids.contains(item.id)) (void)insert_member(*db, realm_id, item, now);
  }
  for (const string& id : held_ids) {
    if (!indexed_ids.contains(id)) {
      (void)run(*db, "DELETE FROM RealmItems WHERE realm_id = ?1 AND item_id = ?2", {realm_id, id});
    }
  }
  (void)run(*db, kRecountAndStamp, {realm_id, now});
}

// Works in two passes: rows for all flagged realms under one lock, then the index of each realm
// without it. A realm whose index cannot be updated keeps its new row, and the pass goes on with
// the next realm.
void auto_add_item_to_flagged_realms(const NewMemberItem& item, const RealmContext& context) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared || !realm_sync_flag_column(item.kind)) return;
  std::vector<string> realms;
  {
    auto db = shared->lock();
    auto flagged = flagged_realms(*db, item.kind);
    if (!flagged) return;
    realms = std::move(*flagged);
    const std::int64_t now = context.now();
    // The rows move down by one before the insert, so that the new item alone stands first:
    // positions 0 and 1 become 1 and 2, and the item takes 0.
    for (const string& realm_id : realms) {
      (void)run(*db, "UPDATE RealmItems SET position = position + 1 WHERE realm_id = ?1", {realm_id});
      // The count rises only when a row was really added; an item the realm already held leaves it
      // unchanged.
      if (insert_member(*db, realm_id, item, now)) {
        (void)run(*db, "UPDATE Realms SET item_count = item_count + 1, uat = ?1 WHERE realm_id = ?2", {now, realm_id});
      }
    }
  }
  for (const string& realm_id : realms) {
    // A realm without an entry in the maps has no index to update here, so its row is all that
    // changes.
    auto index = items::realm_index_lookup(realm_id, *context.maps);
    if (!index) continue;
    if (!context.cells) continue;
    // Fetched anew for each realm, because adding it to the writer below moves it away.
    auto doc = items::find_item_doc_by_key(item.id, *context.cells);
    if (!doc) continue;
    auto writer = sorvane::IndexWriter::new_with_budget(*index->index, kRealmWriterBudget);
    if (!writer) {
      std::cerr << "[realm-auto-add] Failed to add to realm " << realm_id << ": " << writer.error().display()
                << std::endl;
      continue;
    }
    // A realm that held the item already has its document: replace it
    // rather than show the item twice.
    if (auto id_field = index->index->schema().get_field("id")) {
      // The deletion and the addition go through the same writer and take effect with one commit,
      // so searches do not see the realm without the item in between.
      items::delete_item_docs_by_term(*writer, sorvane::Term::from_field_text(*id_field, item.id));
    }
    if (auto added = writer->add_document(std::move(*doc)); !added) {
      std::cerr << "[realm-auto-add] Failed to add to realm " << realm_id << ": " << added.error().display()
                << std::endl;
    }
    if (auto committed = writer->commit(); !committed) {
      std::cerr << "[realm-auto-add] Commit failed for realm " << realm_id << ": " << committed.error().display()
                << std::endl;
    }
    // Without the reload, searches in this realm would go on using the state from before the
    // commit.
    items::reload_realm_searcher(realm_id, *context.maps);
  }
  if (!realms.empty()) {
    std::cout << "[realm-auto-add] Added " << item.kind << " '" << item.name << "' to " << realms.size() << " realm(s)"
              << std::endl;
  }
}

// COALESCE keeps the stored value of every field the update leaves unset: an update with only a
// name changes the name and leaves icon, url, description and abbrev alone. A field therefore
// cannot be set back to NULL through this call.
void update_item_in_realms(const string& item_id, const MemberItemUpdate& update, const RealmContext& context) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return;
  std::vector<string> realms;
  {
    auto db = shared->lock();
    (void)run(*db,
              "UPDATE RealmItems SET name = COALESCE(?1, name), icon = COALESCE(?2, icon), url = COALESCE(?3, url), "
              "description = COALESCE(?4, description), abbrev = COALESCE(?5, abbrev) WHERE item_id = ?6",
              {update.name, update.icon, update.url, update.description, update.abbrev, item_id});
    auto holding = first_column(*db, kRealmsHolding, {item_id});
    if (!holding) return;
    realms = std::move(*holding);
  }
  // Runs after the block above has released the database, so a hook that needs REALM_DB does not
  // find it locked by this call.
  for (const string& realm_id : realms) context.hooks->schedule_realm_reindex(realm_id);
}

// Returns nothing and changes no rows: it schedules a reindex of each realm flagged for the kind.
// A kind without a flag ends it early.
void realms_with_bulk_flag(std::string_view kind, const RealmContext& context) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return;
  std::vector<string> realms;
  {
    auto db = shared->lock();
    auto flagged = flagged_realms(*db, kind);
    if (!flagged) return;
    realms = std::move(*flagged);
  }
  for (const string& realm_id : realms) context.hooks->schedule_realm_reindex(realm_id);
}

void remove_item_from_all_realms(const string& item_id, const string& label, const RealmContext& context) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return;
  std::vector<string> realms;
  {
    auto db = shared->lock();
    // Must come before the delete, since afterwards no row would tell which realms held the item.
    // When none did, the call ends here without printing a line.
    auto holding = first_column(*db, kRealmsHolding, {item_id});
    if (!holding || holding->empty()) return;
    realms = std::move(*holding);
    const std::int64_t now = context.now();
    (void)run(*db, "DELETE FROM RealmItems WHERE item_id = ?1", {item_id});
    // One lock covers the lookup, the delete and these recounts, so other users of the connection
    // do not see a count that disagrees with the rows.
    for (const string& realm_id : realms) (void)run(*db, kRecountAndStamp, {realm_id, now});
  }
  // Only the maps (and the failure stream) of the index context are used.
  RealmIndexContext index_context;
  index_context.realm_db = context.realm_db;
  index_context.cells = context.cells;
  index_context.maps = context.maps;
  for (const string& realm_id : realms) remove_item_from_realm_index(realm_id, item_id, index_context);
  std::cout << "[realm-remove] Removed '" << label << "' (" << item_id << ") from " << realms.size() << " realm(s)"
            << std::endl;
}

}  // namespace realms
