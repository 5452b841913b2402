#pragma once
// Superlink documents: one item-index document per row of the Superlinks
// table of vantrel.db, with the superlink's parameters as one array value.
//
//   index_superlinks           the start-up pass over every stored superlink
//   superlink_to_doc           replaces one superlink's document after an edit
//   superlink_usage_to_doc     replaces it after a launch, usage raised by one
//
// Lock order: MAIN_DB, INDEX_WRITER, SEARCH_READER; all waited for without
// a limit.
#include <nlohmann/json.hpp>

#include "items/item_index_cells.h"
#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace items {

// The start-up pass: every superlink with a non-empty name added under one
// writer hold, one commit and one reader reload, then "Superlinks
// initialized successfully" on standard output (also after a failed commit
// or reload). Failures print on standard error:
//   ADD_SUPERLINKS_INDEX_ERR (query): <error>   the tables cannot be read;
//                                               nothing is written
//   ADD_SUPERLINK_INDEX_ERR: <error>            one superlink; the others follow
//   COMMIT_SUPERLINKS_INDEX_ERR: <error>
//   RELOAD_SUPERLINKS_INDEX_ERR: <error>
// Returns false, after printing why, when the database or the item index is
// not set up: the start-up task then ends.
bool index_superlinks(const mdb::ConnectionCell& main_db, const ItemIndexCells& cells = item_index_cells());

// Replaces the document "superlink-<id>" (an integer id in decimal, a text
// id as it is) with one built from the edited item, then commits and
// reloads. The engine's error when the add, commit or reload fails.
sorvane::Result<void> superlink_to_doc(const nlohmann::json& item, const ItemIndexCells& cells = item_index_cells());

// Replaces the document whose id is the item's `id` text with the item's
// stored values and its usage plus one, then commits and reloads. "Missing
// 'id' field in Superlink item" (nothing changed) when the item has no text
// `id`; otherwise the engine's error.
sorvane::Result<void> superlink_usage_to_doc(const nlohmann::json& item,
                                             const ItemIndexCells& cells = item_index_cells());

}  // namespace items
