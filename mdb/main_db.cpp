/*
 * Opens the main database and brings its tables up to the form the program uses. init_main_db
 * hands the opening to open_plain_database and gives it prepare_schema as the schema step. That
 * creates Palettes, ensures the "Recents" palette, creates the other tables and indexes in array
 * order, and adds one later column where it is missing. The steps can be repeated on a finished
 * file, so they need no record of a schema version.
 */
#include "mdb/main_db.h"

#include "mdb/palette.h"
#include "mdb/plain_database.h"

namespace mdb {
namespace {

constexpr PlainDatabase kMainDatabase{kMainDbFile, "INIT_DB_ERR_A: ", {"JOURNAL_ERR: ", "WAL_ERR: "}};

// Kept apart from the array below because the palette step needs this table first. Nothing here
// makes name unique, so two palettes may share one.
constexpr SchemaStep kCreatePalettes{
    "CREATE TABLE IF NOT EXISTS Palettes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "icon TEXT, "
    "color_count INTEGER DEFAULT 0, "
    "uat INTEGER NOT NULL)",
    "FAILED TO RUN COLOR PALETTES MIG"};

// Step 2, between Palettes and Colors, is the "Recents" palette.
constexpr std::string_view kRecentsFatalText = "failed to ensure Recents palette";

// Run from top to bottom. An index must follow its table, or CREATE INDEX fails; a foreign key
// sets no such order, since SQLite does not look up the parent table at creation. IF NOT EXISTS
// leaves an existing table as it is, so a column added to a text here would never reach files made
// earlier: it needs a step of its own, like source_browser below. The unique index at the end lets
// an item be in two realms but not twice in one.
constexpr SchemaStep kSchemaAfterRecents[] = {
    {"CREATE TABLE IF NOT EXISTS Colors ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL, "
     "value TEXT NOT NULL, "
     "family TEXT, "
     "uat INTEGER NOT NULL, "
     "position INTEGER, "
     "palette_id INTEGER, "
     "FOREIGN KEY (palette_id) REFERENCES Palettes (id))",
     "FAILED TO RUN COLORS MIG"},
    {"CREATE TABLE IF NOT EXISTS CustomEmojiNames ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "unified TEXT NOT NULL, "
     "name TEXT NOT NULL)",
     "FAILED TO RUN CUSTOM_EMOJI MIG"},
    {"CREATE TABLE IF NOT EXISTS AudioPresets ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT, "
     "output_name TEXT, "
     "input_name TEXT, "
     "output_uid TEXT, "
     "input_uid TEXT, "
     "iat INTEGER NOT NULL, "
     "uat INTEGER NOT NULL)",
     "FAILED TO RUN AUDIO PRESETS MIG"},
    {"CREATE TABLE IF NOT EXISTS HiddenItems ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "alt_id TEXT, "
     "bundle_id TEXT, "
     "path TEXT, "
     "location TEXT, "
     "name TEXT NOT NULL, "
     "name_raw TEXT, "
     "type TEXT, "
     "kind TEXT, "
     "icon TEXT, "
     "abbrev TEXT, "
     "source_browser TEXT, "
     "uat INTEGER NOT NULL)",
     "FAILED TO RUN HIDDEN ITEMS MIG"},
    {"CREATE TABLE IF NOT EXISTS Superlinks ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT, "
     "description TEXT, "
     "default_app TEXT, "
     "default_app_bundle TEXT, "
     "url TEXT, "
     "preformatted_url TEXT, "
     "usage INTEGER NOT NULL DEFAULT 0, "
     "auto_trigger TEXT, "
     "match_upto_url TEXT, "
     "fallback_uri TEXT, "
     "alias TEXT, "
     "abbrev TEXT, "
     "use_vantrel INTEGER DEFAULT 0, "
     "kind TEXT NOT NULL DEFAULT 'Superlink', "
     "browser_profile TEXT, "
     "icon TEXT, "
     "icon_source TEXT, "
     "uat INTEGER NOT NULL, "
     "last_used_at INTEGER)",
     "FAILED TO RUN SUPERLINKS MIG"},
    {"CREATE TABLE IF NOT EXISTS SuperlinkParams ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "name TEXT NOT NULL, "
     "position INTEGER NOT NULL, "
     "true_position INTEGER, "
     "default_value TEXT, "
     "special_param_type TEXT, "
     "required INTEGER NOT NULL DEFAULT 0, "
     "superlink_id INTEGER, "
     "FOREIGN KEY (superlink_id) REFERENCES Superlinks (id))",
     "FAILED TO RUN SUPERLINK PARAMS MIG"},
    {"CREATE TABLE IF NOT EXISTS Realms ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "realm_id TEXT NOT NULL UNIQUE, "
     "name TEXT NOT NULL, "
     "description TEXT, "
     "icon TEXT, "
     "theme_id TEXT, "
     "shortcut TEXT, "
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
    {"CREATE INDEX IF NOT EXISTS idx_realm_items_realm_id ON RealmItems (realm_id)",
     "FAILED TO CREATE REALM_ITEMS REALM_ID INDEX"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS idx_realm_items_unique ON RealmItems (realm_id, item_id)",
     "FAILED TO CREATE REALM_ITEMS UNIQUE INDEX"},
};

// SQLite has no IF NOT EXISTS for a column, and a second run would fail on the duplicate name,
// hence the check before it. Rows already in the table read NULL in the new column.
constexpr SchemaStep kAddSourceBrowser{"ALTER TABLE RealmItems ADD COLUMN source_browser TEXT",
                                       "Failed to add source_browser column to RealmItems"};

// The column exists when a statement naming it can be prepared.
bool realm_items_has_source_browser(Connection& connection) {
  // Preparing resolves the column names, and the statement is never stepped. The name must stay
  // unquoted: SQLite can take an unknown name in double quotes as a string, and the check would
  // then pass without the column. Any other failure to prepare also counts as missing, and the
  // ALTER then meets the error.
  return connection.prepare("SELECT source_browser FROM RealmItems LIMIT 0").ok();
}

// Stops at the first failing step and returns its error; the steps done before it stay in the
// file. A later start passes over those and carries on with the rest.
DbResult<void> prepare_schema(Connection& connection, const InitContext& context) {
  SORVANE_TRY(run_schema_step(connection, kCreatePalettes));
  if (auto recents = ensure_recents_palette(connection, context); !recents) {
    // The check below uses the primary code, so extended codes count too: 267, a special case of
    // corruption, gives 267 & 0xff = 11, which is SQLITE_CORRUPT.
    DbError error = std::move(recents).error();
    // A file that is not a database is set aside. Any other failure is a
    // Palettes table this program does not know (a newer one, with a column
    // the insert cannot fill): its data stays, and the palette is left out.
    if (error.primary_code() == SQLITE_NOTADB || error.primary_code() == SQLITE_CORRUPT) {
      // Only the message gets the prefix; the code stays, so the caller can still tell what kind
      // of failure it was.
      error.message = std::string(kRecentsFatalText) + ": " + error.message;
      return sorvane::err(std::move(error));
    }
    *context.err << "Recents palette left out: " << error.message << std::endl;
  }
  for (const SchemaStep& step : kSchemaAfterRecents) {
    SORVANE_TRY(run_schema_step(connection, step));
  }
  // Must come after the loop, which makes sure that RealmItems exists. The CREATE text lacks the
  // column, so a new file takes this step too, once; later starts find the column and skip it.
  if (!realm_items_has_source_browser(connection)) {
    SORVANE_TRY(run_schema_step(connection, kAddSourceBrowser));
  }
  return sorvane::ok();
}

}  // namespace

sorvane::Result<Connection> init_main_db(const std::filesystem::path& app_data_dir, const InitContext& context) {
  // The lambda holds context by reference, so it may be called only while this call runs.
  return open_plain_database(app_data_dir, kMainDatabase, context,
                             [&context](Connection& connection) { return prepare_schema(connection, context); });
}

}  // namespace mdb
