#pragma once
// Apple Shortcuts as launcher items of kind "Shortcut": the names come from
// the Shortcuts store (SHORTCUTS_DB, read-only; unset on a system without
// it), the icons from the companion program "shortcutrun", which prints a
// JSON array of {"name": ..., "icon": <Base64 PNG>} objects.
#include <string>
#include <vector>

#include "items/item_index_cells.h"
#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace items {

struct ShortcutEntry {
  std::string key;  // the store's Z_PK in decimal
  std::string name;
  std::string description;  // "Trigger the <name> Shortcut"
  std::string kind;         // "Shortcut"
  std::string icon;         // "data:image/png;base64,..." or empty
};

// The shortcuts' icons by name, from shortcutrun's output (a later object
// with the same name wins). When the program cannot run, fails or prints
// anything else, one line on standard error says why and the map is empty:
//   Failed to run shortcut icon renderer: <error>
//   Icon renderer failed: <its standard error>
//   Failed to parse icon JSON: <error>
std::vector<std::pair<std::string, std::string>> shortcut_icons();

// Adds one document per named shortcut of the store under the writer's lock
// and commits once, also when there is none; the reader sees them at its
// next reload. Nothing is written when the store is unset, cannot be read or
// the item index is not set up. A failed add or commit prints "ERR adding
// shortcut to search index -- <error>" / "ERR committing shortcuts to search
// index -- <error>" on standard error. Returns the entries read.
std::vector<ShortcutEntry> index_apple_shortcuts(const mdb::ConnectionCell& store,
                                                 const ItemIndexCells& cells = item_index_cells());

// Deletes every Shortcut document, then imports the shortcuts again. When
// the delete fails (the writer not had in time) nothing is imported and its
// error is returned, so no shortcut is ever added twice.
sorvane::Result<void> reload_apple_shortcuts(const mdb::ConnectionCell& store,
                                             const ItemIndexCells& cells = item_index_cells());

}  // namespace items
