#pragma once
// Realm membership upkeep: realms hold copies of items that live elsewhere
// (commands, superlinks, bookmarks, applications), and a realm may follow a
// whole kind through its sync flag. These operations keep the realm rows
// (and, where they say so, the realms' own indexes) in step when such items
// appear, change or go:
//
//   kind         flag column
//   "Command"    all_custom_commands
//   "Bookmark"   all_bookmarks
//   "Superlink"  all_superlinks
//
// An item's key in the item index is the first of its fields id, bundleID,
// path and url that holds a text; it is the item_id the realm row stores.
//
// Each gives up silently while the realm database is closed, runs on its
// caller's thread and returns nothing. Statement failures are ignored; one
// that cannot be prepared ends the operation there. Lock order: the item
// index's reader (shared), then the realm database; the realm database's
// lock is always released before a realm index is touched.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace realms {

// What the operations reach (realm_commands.h); the program's unless a
// caller gives another.
struct RealmContext;
RealmContext& program_realm_context();

// The flag column of a kind of the table above; none for any other kind.
std::optional<std::string_view> realm_sync_flag_column(std::string_view kind);

// At most this many items of a kind are taken from the item index by the
// kind sync; the rest leave the realm.
inline constexpr std::size_t kKindSyncLimit = 10'000;

// Makes the realm hold exactly the (best 10,000) items of the kind that the
// item index holds ("Command": only the user's, origin "user"): the missing
// ones join at position 0 (the others keep their places), the departed ones
// leave, and item_count is recounted. While the item index holds nothing of
// the kind (bookmarks are indexed after start-up has begun), or the search
// fails or its reader is busy longer than the context's wait, nothing
// changes: an empty answer must never empty the realm. No rebuild is asked
// for.
void add_all_items_of_kind_to_realm(const std::string& realm_id, const std::string& kind,
                                    const RealmContext& context = program_realm_context());

// A new item as the realms that follow its kind receive it.
struct NewMemberItem {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<std::string> type = {}, description = {}, icon = {}, path = {}, bundle_id = {}, url = {}, abbrev = {},
                             origin = {}, source_browser = {};
};

// Adds the item at position 0 of every realm whose flag for its kind is set
// (the realm's items move down one; a realm that holds the id already
// keeps its row and count), and puts the item's document from the item
// index into each such realm's own index. Prints "[realm-auto-add] Added
// <kind> '<name>' to <n> realm(s)" when any realm is flagged.
void auto_add_item_to_flagged_realms(const NewMemberItem& item, const RealmContext& context = program_realm_context());

// New values of an item's realm copies; an absent one keeps what the copy
// holds.
struct MemberItemUpdate {
  std::optional<std::string> name = {}, icon = {}, url = {}, description = {}, abbrev = {};
};

// Rewrites the item's rows in every realm and asks for those realms'
// rebuilds.
void update_item_in_realms(const std::string& item_id, const MemberItemUpdate& update,
                           const RealmContext& context = program_realm_context());

// Asks for a rebuild of every realm whose flag for the kind is set.
void realms_with_bulk_flag(std::string_view kind, const RealmContext& context = program_realm_context());

// Removes the item's rows from every realm (item_count recounted) and its
// documents from their indexes; `label` only names it in the line
// "[realm-remove] Removed '<label>' (<id>) from <n> realm(s)", printed when
// some realm held it.
void remove_item_from_all_realms(const std::string& item_id, const std::string& label,
                                 const RealmContext& context = program_realm_context());

}  // namespace realms
