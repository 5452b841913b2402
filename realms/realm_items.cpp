/*
 * Carries out the commands on a realm and its items against the realm database and turns each
 * outcome into a reply. Every command takes the shared connection from the context, answers with a
 * failure if there is none, and runs its statements under the connection's lock. Adding or
 * removing an item and adding a folder release that lock before they ask the hooks to rebuild the
 * realm's index. A followed folder has two rows, an item and a ledger row tied by the folder's
 * path, which are written and deleted together here.
 */
#include <sys/stat.h>

#include <iostream>

#include "realms/command_replies.h"
#include "realms/realm_commands.h"
#include "realms/realm_records.h"
#include "realms/realm_statements.h"
#include "runtime/required.h"

namespace realms {
namespace {

using nlohmann::json;

// SQLite names the broken constraint in its message text, so the text tells a duplicate from other
// failures, which keep their own message in the reply.
bool unique_violation(const mdb::DbError& error) {
  return error.message.find("UNIQUE constraint failed") != std::string::npos;
}

using Value = StatementValue;

// Whether `sql` with `values` gives a row; a failure counts as none.
bool has_row(mdb::Connection& db, std::string_view sql, const std::vector<Value>& values) {
  auto statement = bound(db, sql, values);
  if (!statement) return false;
  auto stepped = statement->step();
  // The first test is for a step that succeeded, the second for a step that produced a row.
  return stepped && *stepped;
}

// Frees position 0 for a new first item: positions 0, 1, 2 become 1, 2, 3. It has to run before
// the insert, or the new row would be moved to 1 as well.
constexpr std::string_view kShiftItems = "UPDATE RealmItems SET position = position + 1 WHERE realm_id = ?1";
constexpr std::string_view kCountAdded = "UPDATE Realms SET item_count = item_count + 1, uat = ?1 WHERE realm_id = ?2";

}  // namespace

// Puts the item at the top of the realm's list. The count is raised and the rebuild requested only
// once the insert has succeeded, so a duplicate changes neither.
commands::args::AddRealmItem::Reply add_realm_item_impl(const RealmContext& context, const NewRealmItem& item) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  {
    auto db = shared->lock();
    // Read once, so the item's iat and the realm's uat carry the same time.
    const std::int64_t now = context.now();
    (void)run(*db, kShiftItems, {item.realm_id});
    // The position is the literal 0 inside the statement, so the bound values skip it: ?13 is the
    // origin, ?14 the time and ?15 the source browser. A new column must keep the list and the
    // values in the same order.
    auto inserted =
        run(*db,
            "INSERT INTO RealmItems (realm_id, item_id, name, alias, kind, type, description, icon, path, "
            "bundle_id, url, abbrev, origin, position, iat, source_browser) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 0, ?14, ?15)",
            {item.realm_id, item.item_id, item.name, item.alias, item.kind, item.item_type, item.description, item.icon,
             item.path, item.bundle_id, item.url, item.abbrev, item.origin, now, item.source_browser});
    if (!inserted) {
      return failure(unique_violation(inserted.error()) ? "Item already exists in this realm"
                                                        : "Failed to add item: " + inserted.error().message);
    }
    (void)run(*db, kCountAdded, {now, item.realm_id});
  }
  // The block above has ended, so the connection is no longer locked when the hook runs.
  context.hooks->schedule_realm_reindex(item.realm_id);
  return commands::replies::AddRealmItemReply{.position = 0};
}

commands::args::UpdateRealm::Reply update_realm_impl(const RealmContext& context, const RealmUpdate& update) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  // An absent name keeps the stored one through COALESCE. The other four fields are written as
  // given, so an absent description, icon, theme or shortcut clears what was stored, and a caller
  // has to send the values it wants to keep.
  auto changed = run(
      *db,
      "UPDATE Realms SET name = COALESCE(?1, name), description = ?2, icon = ?3, theme_id = ?4, "
      "shortcut = ?5, uat = ?6 WHERE realm_id = ?7",
      {update.name, update.description, update.icon, update.theme_id, update.shortcut, context.now(), update.realm_id});
  if (!changed) return failure("Failed to update realm: " + changed.error().message);
  // SQLite counts matched rows, even if the new values equal the old ones, so zero means that no
  // realm has this id.
  if (*changed == 0) return failure("Realm not found");
  return success();
}

// Removes one item and, if it is a followed folder, its ledger row. The item id is compared with
// the ledger's path because a followed folder uses its path as its id.
commands::args::RemoveRealmItem::Reply remove_realm_item_impl(const RealmContext& context, const std::string& realm_id,
                                                              const std::string& item_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  {
    auto db = shared->lock();
    const bool in_ledger = has_row(*db, "SELECT 1 FROM Ledger WHERE realm_id = ?1 AND path = ?2", {realm_id, item_id});
    auto removed = run(*db, "DELETE FROM RealmItems WHERE realm_id = ?1 AND item_id = ?2", {realm_id, item_id});
    if (!removed) return failure("Failed to remove item: " + removed.error().message);
    // Returning here keeps item_count from being lowered for an item that was not in the realm.
    if (*removed == 0) return failure("Item not found in realm");
    (void)run(*db, "UPDATE Realms SET item_count = item_count - 1, uat = ?1 WHERE realm_id = ?2",
              {context.now(), realm_id});
    // A ledger row left behind would keep the folder followed: realms_containing_path would still
    // name this realm for files below it.
    if (in_ledger) (void)run(*db, "DELETE FROM Ledger WHERE realm_id = ?1 AND path = ?2", {realm_id, item_id});
  }
  context.hooks->schedule_realm_reindex(realm_id);
  return success();
}

commands::args::GetRealmItems::Reply get_realm_items_impl(const RealmContext& context, const std::string& realm_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  // Preparing fails if the table has no such column, so this detects it without reading a row. The
  // same flag shapes the column list and tells realm_item_to_json whether to expect the extra
  // column; the two must agree.
  const bool has_source_browser = static_cast<bool>(db->prepare("SELECT source_browser FROM RealmItems LIMIT 0"));
  const std::string sql = "SELECT " + std::string(kRealmItemJsonColumns) +
                          (has_source_browser ? ", source_browser" : "") +
                          " FROM RealmItems WHERE realm_id = ?1 ORDER BY position ASC";
  auto statement = bound(*db, sql, {realm_id});
  if (!statement) return failure("Query failed: " + statement.error().message);
  json items = json::array();
  // `first` is true only for the first step. An error there fails the command, while an error
  // after some rows ends the loop and the rows read so far are returned.
  for (bool first = true;; first = false) {
    auto stepped = statement->step();
    if (!stepped) {
      if (first) return failure("Failed to get items: " + stepped.error().message);
      break;
    }
    if (!*stepped) break;
    // A row that gives no JSON is left out, so the reply can hold fewer items than the table has
    // rows.
    if (auto item = realm_item_to_json(statement->row(), has_source_browser)) items.push_back(std::move(*item));
  }
  return commands::replies::GetRealmItemsReply{.items = std::move(items)};
}

commands::args::CheckItemInRealm::Reply check_item_in_realm_impl(const RealmContext& context,
                                                                 const std::string& realm_id,
                                                                 const std::string& item_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  const bool exists =
      has_row(*db, "SELECT 1 FROM RealmItems WHERE realm_id = ?1 AND item_id = ?2", {realm_id, item_id});
  return commands::replies::CheckItemInRealmReply{.exists = exists};
}

// The query has no ORDER BY, so callers must not read the list's order from the ids;
// get_realm_items_impl sorts by position.
commands::args::GetRealmItemIds::Reply get_realm_item_ids_impl(const RealmContext& context,
                                                               const std::string& realm_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto statement = bound(*db, "SELECT item_id FROM RealmItems WHERE realm_id = ?1", {realm_id});
  if (!statement) return failure("Query failed: " + statement.error().message);
  std::vector<std::string> ids;
  while (true) {
    auto stepped = statement->step();
    if (!stepped || !*stepped) break;
    // Ids stored as anything but text are skipped.
    if (statement->row().column_type(0) == SQLITE_TEXT) ids.push_back(statement->row().column_text(0));
  }
  return commands::replies::GetRealmItemIdsReply{.item_ids = std::move(ids)};
}

commands::args::ReorderRealmItem::Reply reorder_realm_item_impl(const RealmContext& context,
                                                                const std::string& realm_id, const std::string& item_id,
                                                                std::int64_t position) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  // Writes the position of this one row as given and leaves its neighbours' positions alone.
  // get_realm_items_impl sorts by this column.
  auto changed = run(*db, "UPDATE RealmItems SET position = ?1 WHERE realm_id = ?2 AND item_id = ?3",
                     {position, realm_id, item_id});
  if (!changed) return failure("Failed to reorder: " + changed.error().message);
  return success();
}

// The count is set straight to 0, not lowered step by step, because the delete covers every item
// row of the realm.
commands::args::ClearRealmItems::Reply clear_realm_items_impl(const RealmContext& context,
                                                              const std::string& realm_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  (void)run(*db, "DELETE FROM RealmItems WHERE realm_id = ?1", {realm_id});
  (void)run(*db, "UPDATE Realms SET item_count = 0, uat = ?1 WHERE realm_id = ?2", {context.now(), realm_id});
  return success();
}

// Adds a folder whose contents are followed. The path serves as item id, as item path and as
// ledger path, and the code in realm_ledger.cpp relies on these being equal when it moves or
// removes the rows.
commands::args::AddFolderWithChildrenToRealm::Reply add_folder_with_children_impl(
    const RealmContext& context, const std::string& realm_id, const std::string& folder_path,
    const std::string& folder_name, const std::optional<std::string>& folder_icon) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  std::error_code ec;
  if (!std::filesystem::is_directory(folder_path, ec)) return failure("Path is not a directory");
  struct stat status {};
  if (::stat(folder_path.c_str(), &status) != 0) return failure("Failed to read folder inode");
  // The inode identifies the folder after a rename. It is stored signed, as SQLite integers are,
  // and cast back to unsigned when the ledger is read.
  const auto inode = static_cast<std::int64_t>(status.st_ino);
  const int drive = drive_class(folder_path);
  // This one count goes into both the item's description and the reply, so the two agree.
  const std::int64_t children = count_dir_entries(folder_path);
  {
    // The disk reads above are finished by now, so other users of the connection do not wait for
    // them.
    auto db = shared->lock();
    const std::int64_t now = context.now();
    (void)run(*db, kShiftItems, {realm_id});
    auto inserted = run(*db,
                        "INSERT INTO RealmItems (realm_id, item_id, name, alias, kind, type, description, icon, path, "
                        "bundle_id, url, abbrev, origin, position, iat) "
                        "VALUES (?1, ?2, ?3, NULL, 'dir', NULL, ?4, ?5, ?6, NULL, NULL, NULL, NULL, 0, ?7)",
                        {realm_id, folder_path, folder_name,
                         std::string(kChildrenCountPrefix) + std::to_string(children), folder_icon, folder_path, now});
    if (!inserted) {
      return failure(unique_violation(inserted.error()) ? "Folder already exists in this realm"
                                                        : "Failed to add folder: " + inserted.error().message);
    }
    (void)run(*db, kCountAdded, {now, realm_id});
    (void)run(*db,
              "INSERT OR REPLACE INTO Ledger (sub, path, drive, device_id, realm_id, include_children, iat) "
              "VALUES (?1, ?2, ?3, NULL, ?4, 1, ?5)",
              {inode, folder_path, std::int64_t{drive}, realm_id, now});
  }
  // Requested after both rows are written and the lock is released, so a rebuild finds the item
  // together with its ledger row.
  context.hooks->schedule_realm_reindex(realm_id);
  return commands::replies::AddFolderWithChildrenToRealmReply{.children_count = children};
}

}  // namespace realms
