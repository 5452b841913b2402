#pragma once
// The rows of the realm database (mdb/realm_db.h) as records, and their JSON
// forms as the pages receive them. Times are whole seconds since the Unix
// epoch (UTC), taken when the row is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mdb/mdb.h"

namespace realms {

// One row of Realms.
struct Realm {
  std::int64_t id = 0;  // row id; never sent to the pages
  std::string realm_id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> theme_id;
  std::optional<std::string> shortcut;
  // Sync flags (0 or 1): the realm follows every item of that kind.
  std::int64_t all_applications = 0;
  std::int64_t all_superlinks = 0;
  std::int64_t all_realms = 0;
  std::int64_t all_contacts = 0;
  std::int64_t all_custom_commands = 0;
  std::int64_t all_bookmarks = 0;
  std::optional<std::string> default_browser;
  std::optional<std::string> default_browser_profile;
  std::int64_t item_count = 0;
  std::int64_t iat = 0;
  std::int64_t uat = 0;
};

// One row of RealmItems. A followed folder has kind "dir", its path as
// item_id and "children_count:N" as description.
struct RealmItem {
  std::int64_t id = 0;
  std::string realm_id;
  std::string item_id;
  std::string name;
  std::optional<std::string> alias;
  std::string kind;
  std::optional<std::string> type;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> path;
  std::optional<std::string> bundle_id;
  std::optional<std::string> url;
  std::optional<std::string> abbrev;
  std::optional<std::string> origin;
  std::optional<std::string> source_browser;
  std::int64_t position = 0;  // 0 is the first
  std::int64_t iat = 0;
};

// One row of RealmTriggers: kind "app" holds a bundle identifier, "website"
// an address pattern.
struct RealmTrigger {
  std::int64_t id = 0;
  std::string realm_id;
  std::string trigger_kind;
  std::string trigger_value;
  std::int64_t iat = 0;
};

// One row of Ledger: a folder a realm follows, known by its inode.
struct LedgerEntry {
  std::int64_t id = 0;
  std::int64_t sub = 0;  // the folder's inode number
  std::string path;      // where the folder was last seen
  std::int64_t drive = 0;
  std::optional<std::string> device_id;  // always NULL as written
  std::string realm_id;
  std::int64_t include_children = 0;
  std::int64_t iat = 0;
};

// The prefix of a followed folder's description.
inline constexpr std::string_view kChildrenCountPrefix = "children_count:";

// The columns realm_to_json reads, in its order.
inline constexpr std::string_view kRealmJsonColumns =
    "realm_id, name, description, icon, theme_id, shortcut, item_count, iat, uat";

// A row read with kRealmJsonColumns (in that order) as the object with those
// nine keys; the four optional texts are null when NULL. A column of the
// wrong type is an error.
mdb::DbResult<nlohmann::json> realm_to_json(const mdb::Row& row);

// The columns realm_item_to_json reads, in its order; source_browser (index
// 16) follows them when the table has it.
inline constexpr std::string_view kRealmItemJsonColumns =
    "id, realm_id, item_id, name, alias, kind, type, description, icon, path, bundle_id, url, abbrev, origin, "
    "position, iat";

// A row read with kRealmItemJsonColumns (plus source_browser when
// `has_source_browser`) as one item object: the columns by name, "location"
// repeating path, source_browser null without the column or when unreadable,
// and "children_count" taken out of a followed folder's description (see
// children_count_of). A required column that is NULL or of the wrong type is
// an error (listings skip such rows).
mdb::DbResult<nlohmann::json> realm_item_to_json(const mdb::Row& row, bool has_source_browser);

// The count a folder's description carries: for a text of at least 15 bytes
// that begins with "children_count:", the rest (every "children_count:"
// taken out) as a signed 64-bit decimal with an optional sign, 0 when it is
// anything else or overflows. None when the description is not of that form.
std::optional<std::int64_t> children_count_of(std::string_view description);

}  // namespace realms
