#pragma once
// The realm rows the pages read and the two small updates they make:
//
//   get_realm {realmId}              {"realm", "success": true}, "Realm not found"
//   get_all_realms                   {"realms": [...], "success": true}, newest first
//   set_realm_bulk_flag {realmId, flag, value}   one sync flag by its page name
//   update_realm_item_alias {realmId, itemId, alias?}   absent alias: NULL
//
// Failures are {"error": <text>, "success": false}; "Database not
// initialized" before the realm database is open.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"

namespace mdb {
class ConnectionCell;
}

namespace realms {

// The Realms column of a bulk flag's page name ("allApplications" ->
// "all_applications", ...); none for any other name.
std::optional<std::string_view> bulk_flag_column(std::string_view flag);

commands::args::GetRealm::Reply get_realm(mdb::ConnectionCell& realm_db, const std::string& realm_id);
nlohmann::json get_all_realms(mdb::ConnectionCell& realm_db);
commands::args::SetRealmBulkFlag::Reply set_realm_bulk_flag(mdb::ConnectionCell& realm_db, const std::string& realm_id,
                                                            std::string_view flag, bool value);
commands::args::UpdateRealmItemAlias::Reply update_realm_item_alias(mdb::ConnectionCell& realm_db,
                                                                    const std::string& realm_id,
                                                                    const std::string& item_id,
                                                                    const std::optional<std::string>& alias);

}  // namespace realms
