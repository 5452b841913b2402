#pragma once
// The realm start-up: the item index is made afresh at every start, the
// realms live on in the realm database. Once per process, on the post-mount
// thread after the hidden items are out of the item index, in order:
//
//   1 without a realm database: "[realm] Database not initialized, skipping
//     realm init" (err) and nothing else
//   2 the realm index maps exist
//   3 the realms' sync flags read; a query that cannot be prepared prints
//     "[realm] Failed to query realms: <e>" (err) and ends the start-up; no
//     realms end it silently
//   4 one item document per realm (realm_document, usage 4) added to the item
//     index, committed and the reader reloaded, so the realms are found at
//     once; "[realm] Added realms to default search index" (out). Missing
//     handles print "[realm] Database not initialized", "[realm] Search
//     fields not initialized" or "[realm] Index writer not initialized",
//     a failing query "[realm] Failed to query realms: <e>", a failing add
//     "[realm] Failed to add realm '<name>' to index: <e>", a failing commit
//     "[realm] Failed to commit realms to index: <e>" (all err); the
//     start-up goes on with 5
//   5 for every realm in row order, each kind it follows in the order
//     Application, Superlink, Command, Bookmark taken into it
//     (add_all_items_of_kind_to_realm); only then
//   6 every realm's folder ledger reconciled and its index built
//     (hydrate_realm_ledger)
//   7 the default realm (the setting defaultRealm, its lock tried for 1 s;
//     not had: no default realm this time) activated as below, or
//     DEFAULT_REALM set to none
//   8 a debug line "[<source position>] &default_realm_id = <none or "id">"
//     (err)
//   9 the realm database's cache memory released when its lock is free now:
//     "[realm] Realms Released!" (out), else "[realm] Failed to capture lock
//     for Realms DB" (err)
//  10 "[realm] Realm initialization complete" (out)
//
// The activation: "[realm] Activating default Realm" (out); the realm's
// theme id read; when it is the active realm already (ACTIVE_REALM had
// within 50 ms) the launcher is toggled; otherwise it becomes the active
// realm (when had within 50 ms) and, only while window "main" is visible,
// "activate-realm" goes to the pages with the id and the realm's theme to
// the launcher on the blocking pool. Then DEFAULT_REALM_THEME takes the
// theme's find_custom_theme answer (when the realm has a theme) and
// DEFAULT_REALM the id.
//
// Locks, one at a time: REALM_DB (steps 3, 4, 9; 9 only tried),
// INDEX_WRITER (step 4's adds and commit), SEARCH_READER (the reload), the
// settings read lock (step 7), ACTIVE_REALM, DEFAULT_REALM_THEME and
// DEFAULT_REALM.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "items/items.h"
#include "platform/shell/app_handle.h"
#include "realms/realm_activation.h"
#include "runtime/services.h"

// Declared only: the item index's header includes this subsystem's.
namespace application_settings {
class SettingsCell;
}
namespace items {
class ItemIndexCells;
}
namespace mdb {
class ConnectionCell;
}

namespace realms {

class RealmSlot;

inline constexpr std::uint64_t kRealmDocumentUsage = 4;

struct RealmStartupContext {
  mdb::ConnectionCell* realm_db = nullptr;
  items::ItemIndexCells* cells = nullptr;
  application_settings::SettingsCell* settings = nullptr;
  items::RealmIndexMaps* maps = nullptr;
  RealmSlot* active_realm = nullptr;
  RealmSlot* default_realm = nullptr;
  JsonSlot* default_theme = nullptr;
  // None: nothing is sent to the pages.
  platform::shell::AppHandle* app = nullptr;
  std::function<void(const std::string& realm_id, const std::string& kind)> add_all_items_of_kind;
  std::function<void(const std::string& realm_id)> hydrate_realm_ledger;
  // What DEFAULT_REALM_THEME keeps for a theme id (custom_theme_reply).
  std::function<nlohmann::json(const std::string& theme_id)> theme_reply;
  std::function<void()> toggle_launcher;
  // Starts the realm theme task; returns at once.
  std::function<void(std::optional<std::string> theme_id)> apply_realm_theme;
  std::chrono::milliseconds settings_wait{1000};
  std::chrono::milliseconds active_realm_wait{50};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

RealmStartupContext program_realm_startup_context(runtime::Services& services);

void realm_startup(const RealmStartupContext& context);

}  // namespace realms
