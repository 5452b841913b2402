#pragma once
// The realm an application trigger names: the first "app" row of the realm
// database's RealmTriggers whose value is the application's id. The
// connection's lock is waited for and held for this one query.
#include <optional>
#include <string>

#include "mdb/mdb.h"

namespace window {

inline constexpr const char* kAppTriggerQuery =
    "SELECT realm_id FROM RealmTriggers WHERE trigger_kind = 'app' AND trigger_value = ?1 LIMIT 1";

// None without a realm database, without a row, or when the query fails.
std::optional<std::string> app_trigger_realm(mdb::ConnectionCell& realm_db, const std::string& app_id);

}  // namespace window
