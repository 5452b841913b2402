/*
 * Adds the search index's hits for one kind to a realm in a single command. The command checks the
 * database and the index, searches under the reader's shared lock, then takes the database lock
 * and inserts the hits ahead of the realm's existing items. It replies with the numbers added and
 * skipped, and asks for a reindex of the realm when something was added. Failures before the
 * insert come back as replies with their own message.
 */
#include "realms/realm_bulk_commands.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "realms/command_replies.h"
#include "realms/realm_statements.h"
#include "realms/term_query.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

using nlohmann::json;
using std::optional;
using std::string;

// The kind's documents; for "Command" only those of origin "user" (when the
// schema knows the field).
std::unique_ptr<sorvane::Query> kind_query(const sorvane::Schema& schema, sorvane::Field kind_field,
                                           const string& kind) {
  // Without an "origin" field in the schema the filter cannot be built, so "Command" then falls
  // back to the plain kind query.
  auto origin = schema.get_field("origin");
  if (kind != "Command" || !origin) return term_query(kind_field, kind);
  std::vector<sorvane::BooleanQuery::Subquery> clauses;
  clauses.emplace_back(sorvane::Occur::Must, term_query(kind_field, kind));
  clauses.emplace_back(sorvane::Occur::Must, term_query(*origin, "user"));
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses));
}

// Inserts the hits at the realm's front (their own positions from 0): the
// numbers added and refused as held already. The caller holds the reader.
std::pair<std::int64_t, std::int64_t> insert_hits(const RealmContext& context, mdb::Connection& db,
                                                  const sorvane::Searcher& searcher,
                                                  const std::vector<sorvane::ScoredHit>& hits, const string& realm_id,
                                                  const string& kind) {
  // One timestamp serves the whole batch, so its rows and the realm's own update time agree.
  const std::int64_t now = context.now();
  (void)run(db, "UPDATE RealmItems SET position = position + ?1 WHERE realm_id = ?2",
            {static_cast<std::int64_t>(hits.size()), realm_id});
  // Serves as both count and next position. With three hits, old positions 0 and 1 have already
  // moved to 3 and 4 and new rows take 0 to 2. If one is refused, position 2 stays empty, but the
  // order holds.
  std::int64_t added = 0;
  std::int64_t skipped = 0;
  const sorvane::Schema& schema = searcher.schema();
  for (const auto& hit : hits) {
    auto doc = searcher.fetch_document(hit.key);
    if (!doc) continue;
    auto text = [&](std::string_view field) { return sorvane::document_first_value(schema, *doc, field); };
    // The first of id, path and url that is present identifies the item; with none of them, the
    // kind and the running count do, such as "Command-2" after two inserts.
    optional<string> item_id = text("id");
    if (!item_id) item_id = text("path");
    if (!item_id) item_id = text("url");
    if (!item_id) item_id = kind + "-" + std::to_string(added);
    auto name = text("name");
    // name has no fallback: a document without one is passed over and appears in neither count.
    if (!name) continue;
    auto inserted = run(db,
                        "INSERT INTO RealmItems (realm_id, item_id, name, alias, kind, type, description, icon, "
                        "path, bundle_id, url, abbrev, origin, position, iat, source_browser) "
                        "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                        {realm_id, *item_id, *name, text("kind").value_or(kind), text("type"), text("description"),
                         text("icon"), text("path"), text("bundleID"), text("url"), text("abbrev"), text("origin"),
                         added, now, text("source_browser")});
    if (inserted) {
      ++added;
    } else if (inserted.error().message.find("UNIQUE") != string::npos) {
      // SQLite names the broken constraint in its message, so "UNIQUE" marks an item already held.
      // Other insert errors are not counted, which is why added plus skipped can be less than the
      // number of hits.
      ++skipped;
    }
  }
  if (added > 0) {
    (void)run(db, "UPDATE Realms SET item_count = item_count + ?1, uat = ?2 WHERE realm_id = ?3",
              {added, now, realm_id});
  }
  return {added, skipped};
}

}  // namespace

json bulk_add_realm_items_impl(const RealmContext& context, const string& realm_id, const string& kind) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return commands::reply_value(failure(string(mdb::kDatabaseNotInitialized)));
  items::ItemIndexCells* cells = context.cells;
  if (!cells || !cells->item_index()) return commands::reply_value(failure("Search index not initialized"));
  items::SearchReader* reader = cells->search_reader();
  if (!reader) return commands::reply_value(failure("Search reader not initialized"));
  // Deferred so that the wait can be bounded below. Once taken, the shared lock lasts until the
  // function returns, because insert_hits still fetches documents through the searcher.
  std::shared_lock read(reader->lock, std::defer_lock);
  if (!read.try_lock_for(context.bulk_reader_wait))
    return commands::reply_value(failure("Could not acquire reader lock"));
  const auto searcher = reader->reader.searcher();
  auto kind_field = searcher->schema().get_field("kind");
  if (!kind_field) return commands::reply_value(failure("Kind field not found"));
  auto hits =
      sorvane::search_top_docs(*searcher, *kind_query(searcher->schema(), *kind_field, kind), kBulkAddHitLimit, 0);
  if (!hits) return commands::reply_value(failure("Search failed: " + hits.error().display()));
  // Finding nothing counts as success, and the realm's positions are left untouched.
  if (hits->empty()) {
    return json{
        {"added", 0}, {"message", "No items found with kind '" + kind + "'"}, {"skipped", 0}, {"success", true}};
  }
  std::pair<std::int64_t, std::int64_t> counts;
  {
    // Taken after the search, so other database users do not wait for it, and released before the
    // reindex is scheduled.
    auto db = shared->lock();
    counts = insert_hits(context, *db, *searcher, *hits, realm_id, kind);
  }
  if (counts.first > 0) context.hooks->schedule_realm_reindex(realm_id);
  return json{{"added", counts.first}, {"skipped", counts.second}, {"success", true}};
}

void bind_realm_bulk_commands(commands::CommandRegistry& registry, const RealmContext& context) {
  // The handler keeps this pointer, not a copy, so the context must outlive the registry's use of
  // the command.
  const RealmContext* c = &context;
  registry.bind<commands::args::BulkAddRealmItems>(
      [c](commands::CommandRequest request, commands::args::BulkAddRealmItems args) {
        commands::respond_json(std::move(request), bulk_add_realm_items_impl(*c, args.realm_id, args.kind));
      });
}

}  // namespace realms
