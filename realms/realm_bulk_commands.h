#pragma once
// The realm command that reads the item index:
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
// Lock order: the item index's reader lock (shared), then the realm database.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "realms/realm_commands.h"

namespace realms {

// The most hits bulk_add_realm_items takes.
inline constexpr std::size_t kBulkAddHitLimit = 10'000;

nlohmann::json bulk_add_realm_items_impl(const RealmContext& context, const std::string& realm_id,
                                         const std::string& kind);

// Binds bulk_add_realm_items over `context` (which must outlive the
// registry's use).
void bind_realm_bulk_commands(commands::CommandRegistry& registry, const RealmContext& context);

}  // namespace realms
