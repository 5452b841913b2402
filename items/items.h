#pragma once
// The item index subsystem: the one index of everything the launcher finds,
// its schema and shared handles, the texts derived from item names, and the
// look-ups, deletions and listings over it, the English word lists of its
// analyzers, and the indexing of the user's own items (custom commands,
// superlinks, Apple Shortcuts, contacts), the records and icons of
// application bundles, the Applications watcher that keeps them current
// (with the realms that take every application), the realms' own indexes of
// items (realm_index_maps.h), the usage count after a launch, the icons of
// file rows, and the re-index and focus-loss tasks.
#include <functional>
#include <vector>

#include "items/app_bundle.h"
#include "items/app_entries.h"
#include "items/app_documents.h"
#include "items/app_scan.h"
#include "items/app_watch.h"
#include "items/apple_notes.h"
#include "items/apple_notes_commands.h"
#include "items/apple_shortcuts.h"
#include "items/contact_items.h"
#include "items/dynamic_items.h"
#include "items/file_icons.h"
#include "items/item_index_cells.h"
#include "items/item_index_relief.h"
#include "items/item_index_start.h"
#include "items/item_lookup.h"
#include "items/item_schema.h"
#include "items/item_tokenizers.h"
#include "items/localized_names.h"
#include "items/maintenance_tasks.h"
#include "items/name_derivations.h"
#include "items/realm_app_sync.h"
#include "items/realm_index_maps.h"
#include "items/startup_indexing.h"
#include "items/superlink_docs.h"
#include "items/usage_count.h"
#include "items/word_lists.h"
#include "runtime/services.h"

namespace items {

// What the item index's bindings need from other subsystems; tests give
// their own. An empty hook calls the one bound in the program's Services.
struct ItemIndexHooks {
  // Indexes the bookmarks of every enabled browser again
  // (Services::reindex_browsers when empty).
  std::function<void()> reindex_browsers;
};

// The user's custom commands as the start-up indexing reads them.
struct CustomCommandSource {
  // Every custom command, in the commands folder's listing order.
  std::function<std::vector<CustomCommand>()> all_custom_commands;
  // A command's execution as the document's JSON object.
  std::function<sorvane::Result<nlohmann::json>(const CustomCommand&)> serialize_command_execution;
};

// The program's command source: the custom commands' (bound by the program's
// wiring); the start-up indexing reads it when it runs.
runtime::RequiredHook<CustomCommandSource>& custom_command_source();

// The dynamic-items pass over `services` and `cells`: the main database,
// the settings, the search mods' and reminders' hooks, clickmenu in the
// resource folder and the home folder of the path resolver.
DynamicItems dynamic_items(runtime::Services& services, ItemIndexCells& cells);

// Binds the application list commands, the Apple Notes commands and
// reload_apple_shortcuts (over
// `services.databases.shortcuts`), hands the kind delete to the browser
// settings (a delete that fails skips the bookmark re-index), adds the
// AfterMount step that hands the start-up indexing task to the pool and
// the focus-loss clean-up to `services.launcher_focus_lost`; all over
// `cells`.
void bind_item_index(runtime::Services& services, ItemIndexCells& cells, ItemIndexHooks hooks);

// The task's wiring over `services` and `cells`: the main database, the
// settings, the command source, the application data's commands folder and
// index_contacts.
StartupIndexing startup_indexing(runtime::Services& services, const ItemIndexCells& cells, ItemIndexHooks hooks);

// bind_item_index over the program's handles, and the Ready step that
// starts the Applications watcher. Nothing fills the index here: start-up
// publishes it.
void install_items(runtime::Services& services);

}  // namespace items
