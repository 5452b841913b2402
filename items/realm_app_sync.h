#pragma once
// Realms that take every application (all_applications = 1) follow the
// Applications watcher: an application it has just indexed joins each of
// them, one it has just removed leaves them. The realm database's rows
// change first, then each realm's own index, realm by realm. Quiet apart
// from a realm index's failed commit ("[realm-app-sync] Commit failed for
// realm <id>: <error>", standard error) and the removal's summary
// (standard output); a step that cannot be done ends quietly and what was
// done before stays done.
//
// The application's realm row comes from its stored document in the item
// index: item_id is its id, else bundleID, else path, else url; name is
// required; kind defaults to "Application"; position 0, alias and
// source_browser NULL, iat now (Unix seconds). A realm that already holds
// the item_id keeps its row, its count and its index as they are.
//
// Locks, in this order and never nested: SEARCH_READER shared (200 ms, add
// only), REALM_DB (waited for), then per realm the realm-index map (100 ms),
// SEARCH_READER again inside the item look-up (add only), a fresh writer of
// the realm's index and the realm-searcher map (100 ms).
#include <string>

#include "items/app_watch.h"

namespace items {

void realm_app_sync_add(const std::string& path, const AppWatchContext& context);
void realm_app_sync_remove(const std::string& path, const AppWatchContext& context);

}  // namespace items
