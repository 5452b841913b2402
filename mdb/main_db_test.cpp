#include "mdb/main_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "mdb/palette.h"
#include "mdb/test_support.h"

namespace mdb {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::columns_of;
using testing::foreign_keys_of;
using testing::indexes_of;
using testing::one_value;
using testing::rows_of;
using testing::schema_objects;
using testing::TempDir;

using testing::Output;
using testing::TableLayout;

const std::vector<TableLayout>& main_layout() {
  static const std::vector<TableLayout> layout = {
      {"Palettes",
       {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "icon TEXT", "color_count INTEGER DEFAULT 0",
        "uat INTEGER NOT NULL"},
       {},
       {}},
      {"Colors",
       {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "value TEXT NOT NULL", "family TEXT",
        "uat INTEGER NOT NULL", "position INTEGER", "palette_id INTEGER"},
       {"palette_id -> Palettes(id)"},
       {}},
      {"CustomEmojiNames",
       {"id INTEGER PRIMARY KEY", "unified TEXT NOT NULL", "name TEXT NOT NULL"},
       {},
       {}},
      {"AudioPresets",
       {"id INTEGER PRIMARY KEY", "name TEXT", "output_name TEXT", "input_name TEXT",
        "output_uid TEXT", "input_uid TEXT", "iat INTEGER NOT NULL", "uat INTEGER NOT NULL"},
       {},
       {}},
      {"HiddenItems",
       {"id INTEGER PRIMARY KEY", "alt_id TEXT", "bundle_id TEXT", "path TEXT", "location TEXT",
        "name TEXT NOT NULL", "name_raw TEXT", "type TEXT", "kind TEXT", "icon TEXT", "abbrev TEXT",
        "source_browser TEXT", "uat INTEGER NOT NULL"},
       {},
       {}},
      {"Superlinks",
       {"id INTEGER PRIMARY KEY", "name TEXT", "description TEXT", "default_app TEXT",
        "default_app_bundle TEXT", "url TEXT", "preformatted_url TEXT",
        "usage INTEGER NOT NULL DEFAULT 0", "auto_trigger TEXT", "match_upto_url TEXT",
        "fallback_uri TEXT", "alias TEXT", "abbrev TEXT", "use_vantrel INTEGER DEFAULT 0",
        "kind TEXT NOT NULL DEFAULT 'Superlink'", "browser_profile TEXT", "icon TEXT",
        "icon_source TEXT", "uat INTEGER NOT NULL", "last_used_at INTEGER"},
       {},
       {}},
      {"SuperlinkParams",
       {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "position INTEGER NOT NULL",
        "true_position INTEGER", "default_value TEXT", "special_param_type TEXT",
        "required INTEGER NOT NULL DEFAULT 0", "superlink_id INTEGER"},
       {"superlink_id -> Superlinks(id)"},
       {}},
      {"Realms",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "name TEXT NOT NULL",
        "description TEXT", "icon TEXT", "theme_id TEXT", "shortcut TEXT",
        "item_count INTEGER NOT NULL DEFAULT 0", "iat INTEGER NOT NULL", "uat INTEGER NOT NULL"},
       {},
       {"(unique constraint) UNIQUE (realm_id)", "idx_realms_realm_id (realm_id)"}},
      {"RealmItems",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "item_id TEXT NOT NULL",
        "name TEXT NOT NULL", "alias TEXT", "kind TEXT NOT NULL", "type TEXT", "description TEXT",
        "icon TEXT", "path TEXT", "bundle_id TEXT", "url TEXT", "abbrev TEXT", "origin TEXT",
        "position INTEGER", "iat INTEGER NOT NULL", "source_browser TEXT"},
       {"realm_id -> Realms(realm_id) ON DELETE CASCADE"},
       {"idx_realm_items_realm_id (realm_id)", "idx_realm_items_unique UNIQUE (realm_id, item_id)"}},
  };
  return layout;
}

Connection reopen(const std::filesystem::path& file) {
  auto connection = Connection::open(file);
  EXPECT_TRUE(connection.ok());
  return std::move(connection).value();
}

TEST(MainDbTest, FreshFolderGetsTheWholeSchemaInWalMode) {
  TempDir dir;
  const auto app_data = dir.path() / "com.vantrel.macos";  // missing: made by init
  Output output;
  auto db = init_main_db(app_data, output.context());
  ASSERT_TRUE(db.ok()) << db.error();

  EXPECT_EQ(one_value(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one_value(*db, "PRAGMA foreign_keys"), "1");
  EXPECT_THAT(schema_objects(*db),
              ElementsAre("table AudioPresets", "table Colors", "table CustomEmojiNames",
                          "table HiddenItems", "table Palettes", "table RealmItems", "table Realms",
                          "table SuperlinkParams", "table Superlinks", "index idx_realm_items_realm_id",
                          "index idx_realm_items_unique", "index idx_realms_realm_id"));
  for (const TableLayout& table : main_layout()) {
    testing::expect_table_layout(*db, table);
  }
  EXPECT_THAT(rows_of(*db, "SELECT name, icon, color_count FROM Palettes"),
              ElementsAre("Recents|NULL|0"));
  EXPECT_EQ(output.err.str(), "");
}

TEST(MainDbTest, SecondStartChangesNothingAndKeepsOneRecentsRow) {
  TempDir dir;
  Output output;
  std::vector<std::string> first_schema;
  {
    auto db = init_main_db(dir.path(), output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    first_schema = rows_of(*db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    ASSERT_TRUE(db->execute("INSERT INTO Colors (name, value, uat, palette_id) "
                            "VALUES ('Red', '#ff0000', 1, 1)").ok());
  }
  auto db = init_main_db(dir.path(), output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(rows_of(*db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"),
            first_schema);
  EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Palettes WHERE name = 'Recents'"), "1");
  EXPECT_THAT(rows_of(*db, "SELECT name, value FROM Colors"), ElementsAre("Red|#ff0000"));
}

TEST(MainDbTest, ForeignKeysAreEnforcedOnTheConnection) {
  TempDir dir;
  Output output;
  auto db = init_main_db(dir.path(), output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  auto orphan = db->execute("INSERT INTO Colors (name, value, uat, palette_id) VALUES ('x', '#000', 1, 999)");
  ASSERT_FALSE(orphan.ok());
  EXPECT_THAT(orphan.error().message, HasSubstr("FOREIGN KEY constraint failed"));
}

TEST(MainDbTest, SourceBrowserMigration) {
  // A RealmItems table as an older version made it: without source_browser.
  TempDir dir;
  {
    Connection old = reopen(dir.path() / "vantrel.db");
    ASSERT_TRUE(old.execute("CREATE TABLE Realms (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "realm_id TEXT NOT NULL UNIQUE, name TEXT NOT NULL, description TEXT, "
                            "icon TEXT, theme_id TEXT, shortcut TEXT, item_count INTEGER NOT NULL "
                            "DEFAULT 0, iat INTEGER NOT NULL, uat INTEGER NOT NULL)").ok());
    ASSERT_TRUE(old.execute("CREATE TABLE RealmItems (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "realm_id TEXT NOT NULL, item_id TEXT NOT NULL, name TEXT NOT NULL, "
                            "kind TEXT NOT NULL, iat INTEGER NOT NULL)").ok());
    ASSERT_TRUE(old.execute("INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('r1', 'Work', 1, 1)").ok());
    ASSERT_TRUE(old.execute("INSERT INTO RealmItems (realm_id, item_id, name, kind, iat) "
                            "VALUES ('r1', 'item', 'Item', 'App', 1)").ok());
  }
  Output output;
  std::string migrated_sql;
  {
    auto db = init_main_db(dir.path(), output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    const auto columns = columns_of(*db, "RealmItems");
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.back(), "source_browser TEXT");  // appended last
    EXPECT_THAT(rows_of(*db, "SELECT realm_id, item_id, source_browser FROM RealmItems"),
                ElementsAre("r1|item|NULL"));
    migrated_sql = one_value(*db, "SELECT sql FROM sqlite_master WHERE name = 'RealmItems'");
  }
  // A table that has the column is not altered again.
  auto db = init_main_db(dir.path(), output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(one_value(*db, "SELECT sql FROM sqlite_master WHERE name = 'RealmItems'"), migrated_sql);
}

TEST(MainDbTest, FatalTextsOfInjectedFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> seed;  // run on vantrel.db before the start
    bool directory_in_place = false;
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {"file is a directory", {}, true, "cannot create Vantrel database: "},
      {"Palettes lacks the Recents columns",
       {"CREATE TABLE Palettes (id INTEGER PRIMARY KEY, name TEXT)"},
       false,
       "failed to ensure Recents palette: FAILED TO PRELOAD RECENTS PALETTE: "},
      {"an index holds the name Colors",
       {"CREATE TABLE Decoy (x)", "CREATE INDEX Colors ON Decoy (x)"},
       false,
       "FAILED TO RUN COLORS MIG: "},
      {"an index holds the name Superlinks",
       {"CREATE TABLE Decoy (x)", "CREATE INDEX Superlinks ON Decoy (x)"},
       false,
       "FAILED TO RUN SUPERLINKS MIG: "},
      {"Realms has no realm_id",
       {"CREATE TABLE Realms (id INTEGER PRIMARY KEY)"},
       false,
       "FAILED TO CREATE REALMS INDEX: "},
      {"RealmItems is a view",
       {"CREATE VIEW RealmItems AS SELECT 1 AS realm_id, 2 AS item_id"},
       false,
       "FAILED TO CREATE REALM_ITEMS REALM_ID INDEX: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.directory_in_place) {
      std::filesystem::create_directory(dir.path() / "vantrel.db");
    } else {
      Connection seed = reopen(dir.path() / "vantrel.db");
      for (const std::string& sql : c.seed) ASSERT_TRUE(seed.execute(sql).ok()) << sql;
    }
    Output output;
    auto db = init_main_db(dir.path(), output.context());
    ASSERT_FALSE(db.ok());
    EXPECT_THAT(db.error(), StartsWith(c.expected_prefix));
    EXPECT_GT(db.error().size(), c.expected_prefix.size()) << "the library's error follows";
  }
}

TEST(MainDbTest, AppDataFolderWithoutItsParentEndsStartUp) {
  TempDir dir;
  Output output;
  auto db = init_main_db(dir.path() / "missing-parent" / "com.vantrel.macos", output.context());
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), StartsWith("INIT_DB_ERR_A: "));
}

}  // namespace
}  // namespace mdb
