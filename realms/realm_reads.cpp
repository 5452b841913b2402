/*
 * Answers the pages' reads of realm rows and their two small updates. Each function takes the
 * shared connection from the cell, fails at once if there is none, and holds the connection's lock
 * until it returns. The reads share one SELECT, whose rows realm_to_json turns into JSON. The
 * updates go through run_update, whose row count tells a missing row apart from a database error.
 */
#include "realms/realm_reads.h"

#include <array>
#include <ctime>
#include <utility>

#include "mdb/mdb.h"
#include "realms/command_replies.h"
#include "realms/realm_records.h"

namespace realms {
namespace {

using nlohmann::json;

// realm_to_json reads these columns by index, so their order in the list must match the order it
// expects.
const std::string kSelectRealm = "SELECT " + std::string(kRealmJsonColumns) + " FROM Realms";

// Runs an update; the number of rows it changed, or the database's error.
template <class Bind>
mdb::DbResult<int> run_update(mdb::Connection& db, const std::string& sql, Bind bind) {
  auto statement = db.prepare(sql);
  if (!statement) return statement.take_err();
  SORVANE_TRY(bind(*statement));
  SORVANE_TRY(statement->run());
  // SQLite keeps this number per connection for the latest finished change, so the caller must
  // hold the lock from the run until here. An UPDATE counts the rows its WHERE matches even when
  // the value stays the same: setting a flag that is already set gives 1, and 0 means that no such
  // row exists.
  return sqlite3_changes(db.raw());
}

}  // namespace

// A column name cannot be bound as a parameter, so set_realm_bulk_flag joins the result into its
// SQL text. Returning only names from this fixed table keeps the page's own text out of that
// statement. The views point at literals and stay valid after the call.
std::optional<std::string_view> bulk_flag_column(std::string_view flag) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kColumns = {{
      {"allApplications", "all_applications"},
      {"allSuperlinks", "all_superlinks"},
      {"allCustomCommands", "all_custom_commands"},
      {"allRealms", "all_realms"},
      {"allContacts", "all_contacts"},
      {"allBookmarks", "all_bookmarks"},
  }};
  for (const auto& [name, column] : kColumns) {
    if (name == flag) return column;
  }
  return std::nullopt;
}

commands::args::GetRealm::Reply get_realm(mdb::ConnectionCell& realm_db, const std::string& realm_id) {
  auto shared = realm_db.get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto statement = db->prepare(kSelectRealm + " WHERE realm_id = ?1");
  // A failed prepare, bind or step and a row that does not convert all give the same answer as an
  // unknown id.
  if (!statement || !statement->bind_text(1, realm_id)) return failure("Realm not found");
  auto stepped = statement->step();
  if (!stepped || !*stepped) return failure("Realm not found");
  auto realm = realm_to_json(statement->row());
  if (!realm) return failure("Realm not found");
  return commands::replies::GetRealmReply{.realm = std::move(*realm)};
}

json get_all_realms(mdb::ConnectionCell& realm_db) {
  auto shared = realm_db.get();
  if (!shared) return commands::reply_value(failure(std::string(mdb::kDatabaseNotInitialized)));
  auto db = shared->lock();
  auto statement = db->prepare(kSelectRealm + " ORDER BY iat DESC");
  if (!statement) return commands::reply_value(failure("Query failed: " + statement.error().message));
  json realms = json::array();
  for (;;) {
    auto stepped = statement->step();
    // An error halfway drops the realms gathered so far; the reply is either the whole list or the
    // failure.
    if (!stepped) return commands::reply_value(failure("Failed to get realms: " + stepped.error().message));
    if (!*stepped) break;
    // A row with a column of an unexpected type is left out, so it does not cost the pages the
    // other realms.
    if (auto realm = realm_to_json(statement->row())) realms.push_back(std::move(*realm));
  }
  return json{{"realms", std::move(realms)}, {"success", true}};
}

commands::args::SetRealmBulkFlag::Reply set_realm_bulk_flag(mdb::ConnectionCell& realm_db, const std::string& realm_id,
                                                            std::string_view flag, bool value) {
  auto shared = realm_db.get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  // Checked after the connection, so a closed database is reported even for an unknown flag, and
  // before the lock, which an unknown flag never needs.
  const auto column = bulk_flag_column(flag);
  if (!column) return failure("Invalid flag");
  auto db = shared->lock();
  // Seconds since the epoch, the unit in which uat is stored here.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  auto changed = run_update(*db, "UPDATE Realms SET " + std::string(*column) + " = ?1, uat = ?2 WHERE realm_id = ?3",
                            [&](mdb::Statement& s) -> mdb::DbResult<void> {
                              SORVANE_TRY(s.bind_int(1, value ? 1 : 0));
                              SORVANE_TRY(s.bind_int(2, now));
                              return s.bind_text(3, realm_id);
                            });
  if (!changed) return failure("Failed to set flag: " + changed.error().message);
  if (*changed == 0) return failure("Realm not found");
  return success();
}

commands::args::UpdateRealmItemAlias::Reply update_realm_item_alias(mdb::ConnectionCell& realm_db,
                                                                    const std::string& realm_id,
                                                                    const std::string& item_id,
                                                                    const std::optional<std::string>& alias) {
  auto shared = realm_db.get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto changed = run_update(*db, "UPDATE RealmItems SET alias = ?1 WHERE realm_id = ?2 AND item_id = ?3",
                            [&](mdb::Statement& s) -> mdb::DbResult<void> {
                              // An absent alias is bound as NULL, which clears the one stored.
                              // Unlike a flag change, this leaves the realm's uat as it was.
                              SORVANE_TRY(s.bind_optional_text(1, alias));
                              SORVANE_TRY(s.bind_text(2, realm_id));
                              return s.bind_text(3, item_id);
                            });
  if (!changed) return failure("Failed to update alias: " + changed.error().message);
  if (*changed == 0) return failure("Item not found");
  return success();
}

}  // namespace realms
