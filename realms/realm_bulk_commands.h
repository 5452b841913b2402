#pragma once
// The two realm commands that read the item index:
//
//   bulk_add_realm_items {realmId, kind}
//       every item of the kind that the item index holds (for "Command" only
//       the user's own, origin "user") joins the realm at its front, in hit
//       order; the realm's items move down by the number of hits first.
//       {"added", "skipped", "success": true}; "skipped" counts the items the
//       realm held already. No hits: "added" and "skipped" 0 and the
//       "message" "No items found with kind '<kind>'", the realm untouched.
//       Failures {"error", "success": false}.
//
//   recent_realm_docs {realmId?, numDocs}
//       of the max(numDocs, 50) documents with the newest "uat" in the
//       realm's own index (realmId, else the default realm; the item index
//       when that realm has none), the numDocs most used (equal usage: newer
//       first), as a search reply with each document's uat as its score.
//       Failures reject the call with their text.
//
// Lock order: the item index's reader lock (shared), then the realm database.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "realms/realm_commands.h"
#include "search/search.h"

namespace realms {

// The most hits bulk_add_realm_items takes.
inline constexpr std::size_t kBulkAddHitLimit = 10'000;
// The fewest recently updated documents recent_realm_docs ranks by usage.
inline constexpr std::uint32_t kRecentDocsPool = 50;

nlohmann::json bulk_add_realm_items_impl(const RealmContext& context, const std::string& realm_id,
                                         const std::string& kind);

search::SearchOutcome recent_realm_docs_impl(const RealmContext& context, const std::optional<std::string>& realm_id,
                                             std::uint32_t num_docs);

// Binds bulk_add_realm_items and recent_realm_docs over `context` (which
// must outlive the registry's use).
void bind_realm_bulk_commands(commands::CommandRegistry& registry, const RealmContext& context);

}  // namespace realms
