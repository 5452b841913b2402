#pragma once
// The realm commands the pages call to define realms, fill them with items
// and give them icons, with the bodies other code calls too. Every command
// works on the realm database (mdb/realm_db.h) through its one shared
// connection, waiting for its lock without a limit, and answers
// {"success": true, ...} or {"success": false, "error": <text>}; before the
// database is open each answers "Database not initialized" and changes
// nothing. Statement parameters are always bound.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "items/items.h"
#include "mdb/mdb.h"
#include "platform/shell/app_handle.h"
#include "realms/realms.h"
#include "runtime/hooks.h"
#include "sorvane-common/result.h"

namespace realms {

// What the realm commands reach outside the realm database: the realm
// search indexes and the launcher, all of them the realms' own. Plain
// functions: the program's (realm_hooks()) are set by the realms' install,
// tests give recorders.
struct RealmHooks {
  // Queues a rebuild of the realm's own search index.
  std::function<void(const std::string& realm_id)> schedule_realm_reindex;
  // Drops the realm's own search index and searcher.
  std::function<void(const std::string& realm_id)> cleanup_realm_index;
  // The launcher leaves its realm, and takes the theme of the settings.
  std::function<void()> emit_deactivate_realm;
  std::function<void()> emit_apply_theme;
  // The cached theme of the default realm is forgotten.
  std::function<void()> clear_default_realm_theme;
};
RealmHooks& realm_hooks();

struct RealmContext {
  mdb::ConnectionCell* realm_db = nullptr;  // required
  RealmHooks* hooks = &realm_hooks();
  RealmSlot* active_realm = nullptr;   // required by a realm's deletion
  RealmSlot* default_realm = nullptr;  // required by a realm's deletion and the kind sync
  // The item index the realm documents live in; null: none.
  items::ItemIndexCells* cells = &items::item_index_cells();
  // The realms' own search indexes.
  items::RealmIndexMaps* maps = &items::realm_index_maps();
  // How long the item index's reader lock is tried by the kind sync of the
  // membership upkeep and by bulk_add_realm_items.
  std::chrono::milliseconds sync_reader_wait{200};
  std::chrono::milliseconds bulk_reader_wait{2000};
  // The identifier of a realm created without one.
  std::function<std::string()> new_id;
  // The application-data folder; null before start-up stored the app handle.
  std::function<platform::shell::AppHandle*()> app;
  std::function<sorvane::Result<std::filesystem::path>()> icon_dir;
  std::function<std::int64_t()> now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
};

// The program's: REALM_DB, realm_hooks(), the two slots, the item index,
// new_unique_id and "realms/icons" in the application data.
RealmContext& program_realm_context();

// ---- item values and bodies shared with other code

struct NewRealmItem {
  std::string realm_id, item_id, name, kind;
  std::optional<std::string> item_type, description, icon, path, bundle_id, url, abbrev, origin, alias, source_browser;
};

// Shifts the realm's items down one place and inserts the item at 0; a
// duplicate item id gives "Item already exists in this realm" (the shift
// stays). {"success": true, "position": 0}.
commands::args::AddRealmItem::Reply add_realm_item_impl(const RealmContext& context, const NewRealmItem& item);

struct RealmUpdate {
  std::string realm_id;
  std::optional<std::string> name, description, icon, theme_id, shortcut;
};
// Name kept when absent; description, icon, theme and shortcut always
// replaced (absent clears). "Realm not found" when no row matched.
commands::args::UpdateRealm::Reply update_realm_impl(const RealmContext& context, const RealmUpdate& update);

// The entries of a folder whose names are UTF-8 and do not start with ".";
// 0 when it cannot be read.
std::int64_t count_dir_entries(const std::filesystem::path& folder);

// Drive class of a followed folder: 1 on a mounted volume (/Volumes/,
// /media/, /run/media/, /mnt/), 2 in a cloud-storage folder, else 0.
int drive_class(const std::string& path);

// ---- the realm rows start-up reads

// A flag is true only when its column holds the integer 1.
struct RealmSyncFlags {
  std::string realm_id;
  bool all_applications = false;
  bool all_superlinks = false;
  bool all_custom_commands = false;
  bool all_bookmarks = false;
};
struct RealmSummary {
  std::string realm_id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::int64_t item_count = 0;
};
// Every readable row of Realms in the database's order; unreadable rows are
// skipped, a failing step ends the list. A query that cannot be prepared
// gives its error text.
sorvane::Result<std::vector<RealmSyncFlags>> read_realm_flag_rows(mdb::Connection& db);
sorvane::Result<std::vector<RealmSummary>> read_realm_summary_rows(mdb::Connection& db);

// ---- the realm's document in the item index

// The document of kind "Realm" that lets the launcher find the realm by its
// name; its type is the description, or "Vantrel Realm with N items" ("1
// item" for one).
sorvane::DefaultDocument realm_document(const items::SearchFields& fields, const RealmSummary& realm,
                                        std::uint64_t usage);

// ---- the commands

// Binds create_realm, update_realm, delete_realm, get_realm_bulk_flags, the
// item commands, add_folder_with_children_to_realm and the two icon
// commands.
void bind_realm_commands(commands::CommandRegistry& registry, const RealmContext& context);

// The bodies, after argument decoding.
commands::args::CreateRealm::Reply create_realm_impl(const RealmContext& context,
                                                     const std::optional<std::string>& realm_id,
                                                     const std::string& name,
                                                     const std::optional<std::string>& description,
                                                     const std::optional<std::string>& icon,
                                                     const std::optional<std::string>& theme_id);
commands::args::DeleteRealm::Reply delete_realm_impl(const RealmContext& context, const std::string& realm_id);
commands::args::GetRealmBulkFlags::Reply get_realm_bulk_flags_impl(const RealmContext& context,
                                                                   const std::string& realm_id);
commands::args::RemoveRealmItem::Reply remove_realm_item_impl(const RealmContext& context, const std::string& realm_id,
                                                              const std::string& item_id);
commands::args::GetRealmItems::Reply get_realm_items_impl(const RealmContext& context, const std::string& realm_id);
commands::args::CheckItemInRealm::Reply check_item_in_realm_impl(const RealmContext& context,
                                                                 const std::string& realm_id,
                                                                 const std::string& item_id);
commands::args::GetRealmItemIds::Reply get_realm_item_ids_impl(const RealmContext& context,
                                                               const std::string& realm_id);
commands::args::ReorderRealmItem::Reply reorder_realm_item_impl(const RealmContext& context,
                                                                const std::string& realm_id, const std::string& item_id,
                                                                std::int64_t position);
commands::args::ClearRealmItems::Reply clear_realm_items_impl(const RealmContext& context, const std::string& realm_id);
commands::args::AddFolderWithChildrenToRealm::Reply add_folder_with_children_impl(
    const RealmContext& context, const std::string& realm_id, const std::string& folder_path,
    const std::string& folder_name, const std::optional<std::string>& folder_icon);
commands::args::SaveRealmIcon::Reply save_realm_icon_impl(const RealmContext& context, const std::string& source_path,
                                                          const std::string& realm_id);
commands::args::DeleteRealmIcon::Reply delete_realm_icon_impl(const RealmContext& context, const std::string& realm_id);

}  // namespace realms
