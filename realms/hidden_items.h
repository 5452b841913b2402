#pragma once
// Hidden items: search results the user took out of search. Hiding stores a
// row in vantrel.db's HiddenItems and deletes the item's document from the
// item index; the index is rebuilt at every start, so load_hidden_items
// deletes the hidden documents again after each crawl that fills it.
// Unhiding deletes the row and puts a document back (a folder is crawled
// again instead).
//
// One hidden item's document is found by three terms: name_raw, kind, and
// a key field: "path" for kinds "Application", "File" and "dir", "type" for
// the others (bookmarks, commands, ...). What that query finds is what is
// deleted; for a folder the files and folders below it go too.
//
// Lock order: the vantrel.db connection, then INDEX_WRITER, then
// SEARCH_READER. The connection is held for a whole command; a folder
// removal takes INDEX_WRITER on its own after the three-term delete has
// released it.
//
// Lines: "Database insert error: ", "UNHIDE_ERR error: " and unreadable rows
// on `err`; "ERR searching for document to remove -- ", "ERR committing
// removal -- ", "ERR Restoring item failed -- ", "Something went horribly
// wrong -- ", "UNHIDE SUCCESSFUL!" and the folder restoration's lines on
// `out`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace items {
class ItemIndexCells;
ItemIndexCells& item_index_cells();
}  // namespace items

namespace realms {

// One HiddenItems row.
struct HiddenItem {
  std::int64_t id = 0;
  std::string name;
  std::string name_raw;
  std::string type;
  std::string kind;
  std::optional<std::string> alt_id;
  std::optional<std::string> icon;
  std::optional<std::string> abbrev;
  std::optional<std::string> source_browser;
  std::optional<std::string> location;
  std::optional<std::string> path;
  std::optional<std::string> bundle_id;
  std::int64_t uat = 0;
};

// The record as the pages receive it: sixteen keys, absent values null
// (last_modified, executable and extension always are: the table has no
// such columns).
nlohmann::json hidden_item_to_json(const HiddenItem& item);

// Reads a row of SELECT * FROM HiddenItems by column name; a NULL name,
// name_raw, type or kind is an error naming the column.
mdb::DbResult<HiddenItem> hidden_item_from_row(const mdb::Row& row);

// The key an item's document is found by: the path for "Application"
// (empty when absent), else the type.
std::string hidden_item_key(std::string_view kind, const std::optional<std::string>& path, std::string_view type);

struct HiddenItemsContext {
  mdb::ConnectionCell* main_db = nullptr;  // the hidden items' table; required
  items::ItemIndexCells* cells = &items::item_index_cells();
  // Runs a task on its own (the program's task pool).
  std::function<void(std::function<void()>)> spawn;
  // Crawls `folder` into the item index down to `depth`.
  std::function<void(const std::string& folder, std::size_t depth)> crawl_folder;
  std::function<std::int64_t()> now_ms;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The program's: vantrel.db, the item index, the pool and the home crawl.
HiddenItemsContext program_hidden_items_context();

// Removes one hidden item's documents (above), commits and, for a folder,
// removes what lies below it. Nothing matched: nothing is deleted or
// committed. The caller holds the connection and neither index lock.
sorvane::Result<void> remove_hidden_item_document(const HiddenItemsContext& context, std::string_view name_raw,
                                                  std::string_view kind, std::string_view key);

// hide_item's body: the row stored, the document removed, the reader
// reloaded. Fails with "Item name missing", "Item kind missing", "Item type
// missing" (checked in that order, before anything is written) or "Failed
// to hide item: <database error>".
sorvane::Result<void> hide_item(const HiddenItemsContext& context, const nlohmann::json& item);

// unhide_item's body. The item must be an object with the texts name_raw,
// type and kind ("Item name_raw missing", "Item type missing", "Item kind
// missing"; the row stays); then the row whose id is the item's `id` (a
// non-negative integer; any other value names no row) is deleted, and a
// document for the item is added, committed and made visible. A folder
// ("dir") is crawled again instead, as a task: to depth 10 minus the "/"
// in its path, depth 1 when there are more than 10, not at all with
// exactly 10 or without a path.
sorvane::Result<void> unhide_item(const HiddenItemsContext& context, const nlohmann::json& item);

// Every row, newest first; a row that cannot be read is left out (and
// printed on `err`).
sorvane::Result<std::vector<HiddenItem>> get_hidden_items(const HiddenItemsContext& context);

// Deletes the documents of every hidden item but the notes (their loaders
// leave them out) from the item index with one commit, then reloads the
// reader. Runs after each crawl that fills the index.
void load_hidden_items(const HiddenItemsContext& context);
// The same over the program's context.
void load_hidden_items();

// Binds hide_item, unhide_item and get_hidden_items over `context` (which
// must outlive the registry's use).
void bind_hidden_item_commands(commands::CommandRegistry& registry, const HiddenItemsContext& context);

}  // namespace realms
