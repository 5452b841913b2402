#pragma once
// The realm's recently used documents, as the page's realm start view asks
// for them:
//
//   recent_realm_docs {realmId?, numDocs}
//       of the max(numDocs, 50) documents with the newest "uat" in the
//       realm's own index (realmId, else the default realm; the item index
//       when that realm has none), the numDocs most used (equal usage: newer
//       first), as a search reply with each document's uat as its score.
//       Failures reject the call with their text.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "items/items.h"
#include "realms/realms.h"
#include "search/search_command.h"

namespace search {

// The fewest recently updated documents recent_realm_docs ranks by usage.
inline constexpr std::uint32_t kRecentDocsPool = 50;

// What recent_realm_docs reads; a null field counts as empty.
struct RecentRealmDocsContext {
  realms::RealmSlot* default_realm = nullptr;
  items::ItemIndexCells* cells = nullptr;
  items::RealmIndexMaps* maps = nullptr;
};

SearchOutcome recent_realm_docs_impl(const RecentRealmDocsContext& context, const std::optional<std::string>& realm_id,
                                     std::uint32_t num_docs);

// Binds recent_realm_docs over `context`.
void bind_recent_realm_docs(commands::CommandRegistry& registry, RecentRealmDocsContext context);

}  // namespace search
