#pragma once
// deduziva.db, the realm database: each realm's record, the items collected
// in it, the folders and files recorded for it (the ledger) and the
// applications and websites that switch it on (the triggers).
//
// A realm is known by its text realm_id (unique among realms); items, ledger
// rows and triggers refer to it by that text, and deleting a Realms row
// deletes theirs (ON DELETE CASCADE, with foreign keys on for the connection).
// A realm holds an item once per item_id, a ledger entry once per sub, and a
// trigger once per kind and value; a second insert fails with the library's
// UNIQUE constraint error. A new database holds empty tables.

#include <filesystem>

#include "mdb/connection.h"
#include "mdb/init_context.h"

namespace mdb {

inline constexpr std::string_view kRealmDbFile = "deduziva.db";

// Opens deduziva.db in the application-data folder, switches it to WAL and
// prepares its schema. The error is the text that ends start-up.
sorvane::Result<Connection> init_realm_db(const std::filesystem::path& app_data_dir, const InitContext& context = {});

}  // namespace mdb
