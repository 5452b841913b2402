/*
 * Opens the realm database by handing open_plain_database a fixed description of the file and a
 * callback that builds the schema. The callback walks one ordered table of SQL statements, each
 * paired with the text for its failure, and passes them one at a time to run_schema_step. Tables
 * and indexes are created with IF NOT EXISTS, so the same walk serves a new file and one that
 * already holds them. A new table or index needs only another step in the array; the loop stays as
 * it is.
 */
#include "mdb/realm_db.h"

#include "mdb/plain_database.h"

namespace mdb {
namespace {

constexpr PlainDatabase kRealmDatabase{
    kRealmDbFile, "DEDUZIVA_DB_ERR_A: ", {"DEDUZIVA_JOURNAL_ERR: ", "DEDUZIVA_WAL_ERR: "}};

// Order matters where a step builds on an earlier one: an index can be created only after its
// table. IF NOT EXISTS looks at the name, not the columns, so a table already present keeps its
// shape and a column added here does not reach it. An existing Ledger without sub, for example,
// passes its CREATE TABLE and the realm_id index, then fails at idx_ledger_sub. The UNIQUE on
// Realms.realm_id is also what lets the other tables refer to it, since SQLite wants a parent key
// to be a primary key or unique.
constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS Realms ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "realm_id TEXT NOT NULL UNIQUE, "
     "name TEXT NOT NULL, "
     "description TEXT, "
     "icon TEXT, "
     "theme_id TEXT, "
     "shortcut TEXT, "
     "all_applications INTEGER NOT NULL DEFAULT 0, "
     "all_superlinks INTEGER NOT NULL DEFAULT 0, "
     "all_realms INTEGER NOT NULL DEFAULT 0, "
     "all_contacts INTEGER NOT NULL DEFAULT 0, "
     "all_custom_commands INTEGER NOT NULL DEFAULT 0, "
     "all_bookmarks INTEGER NOT NULL DEFAULT 0, "
     "default_browser TEXT, "
     "default_browser_profile TEXT, "
     "item_count INTEGER NOT NULL DEFAULT 0, "
     "iat INTEGER NOT NULL, "
     "uat INTEGER NOT NULL)",
     "FAILED TO RUN REALMS MIG"},
    {"CREATE INDEX IF NOT EXISTS idx_realms_realm_id ON Realms (realm_id)", "FAILED TO CREATE REALMS INDEX"},
    {"CREATE TABLE IF NOT EXISTS RealmItems ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "realm_id TEXT NOT NULL, "
     "item_id TEXT NOT NULL, "
     "name TEXT NOT NULL, "
     "alias TEXT, "
     "source_browser TEXT, "
     "kind TEXT NOT NULL, "
     "type TEXT, "
     "description TEXT, "
     "icon TEXT, "
     "path TEXT, "
     "bundle_id TEXT, "
     "url TEXT, "
     "abbrev TEXT, "
     "origin TEXT, "
     "position INTEGER, "
     "iat INTEGER NOT NULL, "
     "FOREIGN KEY (realm_id) REFERENCES Realms (realm_id) ON DELETE CASCADE)",
     "FAILED TO RUN REALM_ITEMS MIG"},
    {"CREATE TABLE IF NOT EXISTS Ledger ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "sub INTEGER NOT NULL, "
     "path TEXT NOT NULL, "
     "drive INTEGER NOT NULL DEFAULT 0, "
     "device_id TEXT, "
     "realm_id TEXT NOT NULL, "
     "include_children INTEGER NOT NULL DEFAULT 0, "
     "iat INTEGER NOT NULL, "
     "FOREIGN KEY (realm_id) REFERENCES Realms (realm_id) ON DELETE CASCADE)",
     "FAILED TO RUN LEDGER MIG"},
    {"CREATE INDEX IF NOT EXISTS idx_ledger_realm_id ON Ledger (realm_id)", "FAILED TO CREATE LEDGER REALM_ID INDEX"},
    {"CREATE INDEX IF NOT EXISTS idx_ledger_sub ON Ledger (sub)", "FAILED TO CREATE LEDGER SUB INDEX"},
    {"CREATE INDEX IF NOT EXISTS idx_ledger_path ON Ledger (path)", "FAILED TO CREATE LEDGER PATH INDEX"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_ledger_unique ON Ledger (realm_id, sub)",
     "FAILED TO CREATE LEDGER UNIQUE INDEX"},
    {"CREATE INDEX IF NOT EXISTS idx_realm_items_realm_id ON RealmItems (realm_id)",
     "FAILED TO CREATE REALM_ITEMS REALM_ID INDEX"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_realm_items_unique ON RealmItems (realm_id, item_id)",
     "FAILED TO CREATE REALM_ITEMS UNIQUE INDEX"},
    {"CREATE TABLE IF NOT EXISTS RealmTriggers ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "realm_id TEXT NOT NULL, "
     "trigger_kind TEXT NOT NULL, "
     "trigger_value TEXT NOT NULL, "
     "iat INTEGER NOT NULL, "
     "FOREIGN KEY (realm_id) REFERENCES Realms (realm_id) ON DELETE CASCADE)",
     "FAILED TO RUN REALM_TRIGGERS MIG"},
    {"CREATE INDEX IF NOT EXISTS idx_realm_triggers_realm_id ON RealmTriggers (realm_id)",
     "FAILED TO CREATE REALM_TRIGGERS REALM_ID INDEX"},
    {"CREATE INDEX IF NOT EXISTS idx_realm_triggers_kind ON RealmTriggers (trigger_kind)",
     "FAILED TO CREATE REALM_TRIGGERS KIND INDEX"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_realm_triggers_unique "
     "ON RealmTriggers (realm_id, trigger_kind, trigger_value)",
     "FAILED TO CREATE REALM_TRIGGERS UNIQUE INDEX"},
};

}  // namespace

sorvane::Result<Connection> init_realm_db(const std::filesystem::path& app_data_dir, const InitContext& context) {
  return open_plain_database(app_data_dir, kRealmDatabase, context, [](Connection& connection) -> DbResult<void> {
    // An error from a step leaves the callback at once, so later steps do not run and success is
    // reported only after the last one.
    for (const SchemaStep& step : kSchema) {
      SORVANE_TRY(run_schema_step(connection, step));
    }
    return sorvane::ok();
  });
}

}  // namespace mdb
