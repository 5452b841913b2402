/*
 * Runs init_main_db on real files in temporary folders and checks the outcome through SQL, from a
 * fresh folder and a second start to files that cannot be used. Tests that need an earlier state
 * put it at vantrel.db first, mostly through reopen, which prepares no schema, and let that
 * connection go out of scope before the start. The context taken from Output captures the error
 * stream, so messages can be checked too. The expected tables sit in main_layout, and the helpers
 * of test_support.h read the actual ones back as strings.
 */
#include "mdb/main_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

// Each entry gives a table's name, its columns in order, its foreign keys and its indexes. The
// list is built on the first call and shared afterwards. In RealmItems source_browser stands last
// because it is added after the table is created, while HiddenItems has a column of the same name
// in the middle of its own list. Realms shows two indexes on realm_id, one made by the UNIQUE
// constraint and one created by name.
const std::vector<TableLayout>& main_layout() {
  static const std::vector<TableLayout> layout = {
      {"Palettes",
       {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "icon TEXT", "color_count INTEGER DEFAULT 0",
        "uat INTEGER NOT NULL"},
       {},
       {}},
      {"Colors",
       {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "value TEXT NOT NULL", "family TEXT", "uat INTEGER NOT NULL",
        "position INTEGER", "palette_id INTEGER"},
       {"palette_id -> Palettes(id)"},
       {}},
      {"CustomEmojiNames", {"id INTEGER PRIMARY KEY", "unified TEXT NOT NULL", "name TEXT NOT NULL"}, {}, {}},
      {"AudioPresets",
       {"id INTEGER PRIMARY KEY", "name TEXT", "output_name TEXT", "input_name TEXT", "output_uid TEXT",
        "input_uid TEXT", "iat INTEGER NOT NULL", "uat INTEGER NOT NULL"},
       {},
       {}},
      {"HiddenItems",
       {"id INTEGER PRIMARY KEY", "alt_id TEXT", "bundle_id TEXT", "path TEXT", "location TEXT", "name TEXT NOT NULL",
        "name_raw TEXT", "type TEXT", "kind TEXT", "icon TEXT", "abbrev TEXT", "source_browser TEXT",
        "uat INTEGER NOT NULL"},
       {},
       {}},
      {"Superlinks",
       {"id INTEGER PRIMARY KEY",
        "name TEXT",
        "description TEXT",
        "default_app TEXT",
        "default_app_bundle TEXT",
        "url TEXT",
        "preformatted_url TEXT",
        "usage INTEGER NOT NULL DEFAULT 0",
        "auto_trigger TEXT",
        "match_upto_url TEXT",
        "fallback_uri TEXT",
        "alias TEXT",
        "abbrev TEXT",
        "use_vantrel INTEGER DEFAULT 0",
        "kind TEXT NOT NULL DEFAULT 'Superlink'",
        "browser_profile TEXT",
        "icon TEXT",
        "icon_source TEXT",
        "uat INTEGER NOT NULL",
        "last_used_at INTEGER"},
       {},
       {}},
      {"SuperlinkParams",
       {"id INTEGER PRIMARY KEY", "name TEXT NOT NULL", "position INTEGER NOT NULL", "true_position INTEGER",
        "default_value TEXT", "special_param_type TEXT", "required INTEGER NOT NULL DEFAULT 0", "superlink_id INTEGER"},
       {"superlink_id -> Superlinks(id)"},
       {}},
      {"Realms",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "name TEXT NOT NULL", "description TEXT", "icon TEXT",
        "theme_id TEXT", "shortcut TEXT", "item_count INTEGER NOT NULL DEFAULT 0", "iat INTEGER NOT NULL",
        "uat INTEGER NOT NULL"},
       {},
       {"(unique constraint) UNIQUE (realm_id)", "idx_realms_realm_id (realm_id)"}},
      {"RealmItems",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "item_id TEXT NOT NULL", "name TEXT NOT NULL", "alias TEXT",
        "kind TEXT NOT NULL", "type TEXT", "description TEXT", "icon TEXT", "path TEXT", "bundle_id TEXT", "url TEXT",
        "abbrev TEXT", "origin TEXT", "position INTEGER", "iat INTEGER NOT NULL", "source_browser TEXT"},
       {"realm_id -> Realms(realm_id) ON DELETE CASCADE"},
       {"idx_realm_items_realm_id (realm_id)", "idx_realm_items_unique UNIQUE (realm_id, item_id)"}},
  };
  return layout;
}

// Opens a file with Connection::open alone, so no table is created and nothing is moved aside.
// That makes it fit both for seeding a file before a start and for looking into one that was set
// aside. EXPECT_TRUE is used because the ASSERT macros return without a value, which a function
// returning a Connection cannot do.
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
  // ElementsAre wants exactly these entries in this order, tables first and then the named
  // indexes. A new table or index therefore has to be added here as well as in main_layout.
  EXPECT_THAT(
      schema_objects(*db),
      ElementsAre("table AudioPresets", "table Colors", "table CustomEmojiNames", "table HiddenItems", "table Palettes",
                  "table RealmItems", "table Realms", "table SuperlinkParams", "table Superlinks",
                  "index idx_realm_items_realm_id", "index idx_realm_items_unique", "index idx_realms_realm_id"));
  for (const TableLayout& table : main_layout()) {
    testing::expect_table_layout(*db, table);
  }
  // Columns are joined with a bar and NULL is spelled out. The uat column is left out of the query
  // because its value depends on the clock.
  EXPECT_THAT(rows_of(*db, "SELECT name, icon, color_count FROM Palettes"), ElementsAre("Recents|NULL|0"));
  EXPECT_EQ(output.err.str(), "");
}

TEST(MainDbTest, SecondStartChangesNothingAndKeepsOneRecentsRow) {
  TempDir dir;
  Output output;
  std::vector<std::string> first_schema;
  {
    auto db = init_main_db(dir.path(), output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    // The stored SQL text is part of the snapshot, so an altered table would show up in the
    // comparison below, not just an added or missing one.
    first_schema = rows_of(*db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    // Palette 1 is the "Recents" row, the first one inserted into an empty table. Foreign keys are
    // enforced here, so this insert also depends on that row being present. The colour must still
    // be there after the second start, which shows that its table was kept and not rebuilt.
    ASSERT_TRUE(db->execute("INSERT INTO Colors (name, value, uat, palette_id) "
                            "VALUES ('Red', '#ff0000', 1, 1)")
                    .ok());
  }
  auto db = init_main_db(dir.path(), output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(rows_of(*db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"), first_schema);
  EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Palettes WHERE name = 'Recents'"), "1");
  EXPECT_THAT(rows_of(*db, "SELECT name, value FROM Colors"), ElementsAre("Red|#ff0000"));
}

// SQLite normally leaves foreign keys unenforced until a connection asks for them, so declaring
// them in the schema is not enough. A fresh database holds only the "Recents" palette, so palette
// 999 does not exist and the insert must be refused.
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
    // These tables are found by name at the start, so CREATE TABLE IF NOT EXISTS leaves them
    // alone. RealmItems lacks several current columns, but it has realm_id and item_id, which the
    // two indexes on it need.
    ASSERT_TRUE(old.execute("CREATE TABLE Realms (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "realm_id TEXT NOT NULL UNIQUE, name TEXT NOT NULL, description TEXT, "
                            "icon TEXT, theme_id TEXT, shortcut TEXT, item_count INTEGER NOT NULL "
                            "DEFAULT 0, iat INTEGER NOT NULL, uat INTEGER NOT NULL)")
                    .ok());
    ASSERT_TRUE(old.execute("CREATE TABLE RealmItems (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "realm_id TEXT NOT NULL, item_id TEXT NOT NULL, name TEXT NOT NULL, "
                            "kind TEXT NOT NULL, iat INTEGER NOT NULL)")
                    .ok());
    ASSERT_TRUE(old.execute("INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('r1', 'Work', 1, 1)").ok());
    ASSERT_TRUE(old.execute("INSERT INTO RealmItems (realm_id, item_id, name, kind, iat) "
                            "VALUES ('r1', 'item', 'Item', 'App', 1)")
                    .ok());
  }
  Output output;
  std::string migrated_sql;
  {
    auto db = init_main_db(dir.path(), output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    // Only the last column is checked, not the full layout: the other columns absent from the
    // seeded table are not added by the start, so main_layout would not match here.
    const auto columns = columns_of(*db, "RealmItems");
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.back(), "source_browser TEXT");  // appended last
    EXPECT_THAT(rows_of(*db, "SELECT realm_id, item_id, source_browser FROM RealmItems"), ElementsAre("r1|item|NULL"));
    // ALTER TABLE rewrites the CREATE text kept in sqlite_master. Equal text after the next start
    // therefore shows that the column was not added a second time.
    migrated_sql = one_value(*db, "SELECT sql FROM sqlite_master WHERE name = 'RealmItems'");
  }
  // A table that has the column is not altered again.
  auto db = init_main_db(dir.path(), output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(one_value(*db, "SELECT sql FROM sqlite_master WHERE name = 'RealmItems'"), migrated_sql);
}

// The entries of `dir` whose names begin with `prefix`.
std::vector<std::string> names_starting(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  // The directory iterator gives no fixed order. Sorting puts a bare name before the same name
  // with a suffix, so a moved database comes ahead of its "-shm" and "-wal" files and callers can
  // take element 0 as the database.
  std::sort(names.begin(), names.end());
  return names;
}

// Covers both ways to a set-aside: content that is recognised as no database before the library
// opens it, and real databases on which a schema step fails with SQLITE_ERROR. Either way the
// start must succeed on a new file, and the old one must survive under its new name.
TEST(MainDbTest, AFileThatCannotBeUsedIsSetAsideAndMadeAfresh) {
  struct Case {
    const char* name;
    std::vector<std::string> seed;  // run on vantrel.db before the start; none: bytes that are no database
  };
  // IF NOT EXISTS does not help when an index already holds the table's name: CREATE TABLE still
  // fails. A Realms table without realm_id is accepted by name, but the index on that column
  // cannot be made, and a view can take neither a new column nor an index. The Decoy table marks
  // the old file, so that it can be told from the new one.
  const std::vector<Case> cases = {
      {"not a database", {}},
      {"an index holds the name Colors", {"CREATE TABLE Decoy (x)", "CREATE INDEX Colors ON Decoy (x)"}},
      {"an index holds the name Superlinks", {"CREATE TABLE Decoy (x)", "CREATE INDEX Superlinks ON Decoy (x)"}},
      {"Realms has no realm_id", {"CREATE TABLE Realms (id INTEGER PRIMARY KEY)", "CREATE TABLE Decoy (x)"}},
      {"RealmItems is a view",
       {"CREATE VIEW RealmItems AS SELECT 1 AS realm_id, 2 AS item_id", "CREATE TABLE Decoy (x)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / "vantrel.db";
    if (c.seed.empty()) {
      // These 4096 bytes do not begin with the SQLite header, so the file is rejected without
      // being opened. The two companion files get content of their own to show that they move
      // along with it.
      std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
      std::ofstream(file.string() + "-wal", std::ios::binary) << "not a log";
      std::ofstream(file.string() + "-shm", std::ios::binary) << "not an index";
    } else {
      // The connection ends with this block, so the seed is closed before init_main_db opens the
      // same file.
      Connection seed = reopen(file);
      for (const std::string& sql : c.seed) ASSERT_TRUE(seed.execute(sql).ok()) << sql;
    }
    Output output;
    InitContext context = output.context();
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> told;
    // The callback records each call, so the size check below catches a second set-aside as well
    // as a missing one. It holds a reference to told, which outlives the start.
    context.set_aside = [&told](const auto& from, const auto& to) { told.emplace_back(from, to); };
    auto db = init_main_db(dir.path(), context);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Palettes WHERE name = 'Recents'"), "1");
    // Decoy must be absent here and present in the moved file further down. Together the two
    // checks tell a new database from one that was repaired in place.
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'Decoy'"), "0");

    auto aside = names_starting(dir.path(), "vantrel.db.unreadable-");
    ASSERT_FALSE(aside.empty());
    // Element 0 is the database itself thanks to the sorted order. Whether companions lie beside
    // it is only checked for the case that wrote them.
    const auto moved = dir.path() / aside[0];
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(file, moved));
    EXPECT_THAT(output.err.str(), HasSubstr(file.string() + " cannot be used ("));
    EXPECT_THAT(output.err.str(), HasSubstr("it was moved to " + moved.string() + " and a new one is made\n"));
    if (c.seed.empty()) {
      // For an aside[0] of "vantrel.db.unreadable-N" the list must be that name, then the same
      // with "-shm", then with "-wal", and nothing else.
      EXPECT_EQ(aside, (std::vector<std::string>{aside[0], aside[0] + "-shm", aside[0] + "-wal"}));
      EXPECT_EQ(std::filesystem::file_size(moved), 4096u);
    } else {
      db->close();
      // Opening the moved file without the schema set-up shows what it held when it was moved.
      Connection old = reopen(moved);
      EXPECT_EQ(one_value(old, "SELECT count(*) FROM sqlite_master WHERE name = 'Decoy'"), "1")
          << "the old file, whole";
    }
  }
}

// A directory stands where the database file belongs, so the open itself fails. Such a failure is
// not marked as an unusable file, and open_plain_database returns it with the path appended and
// moves nothing.
TEST(MainDbTest, FailuresOfTheMomentLeaveTheFileAndNameIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "vantrel.db");
  Output output;
  auto db = init_main_db(dir.path(), output.context());
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), StartsWith("cannot create Vantrel database: "));
  EXPECT_THAT(db.error(), HasSubstr((dir.path() / "vantrel.db").string()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "vantrel.db"));
  EXPECT_TRUE(names_starting(dir.path(), "vantrel.db.unreadable-").empty());
}

// A Palettes table of a newer program, with a column the "Recents" insert
// cannot fill, or an older one without the insert's columns: its rows stay,
// the palette is left out with a line, and the start goes on.
TEST(MainDbTest, APalettesTableTheRecentsInsertCannotSatisfyIsKept) {
  // The two tables fail at different points. With the extra owner column the insert is prepared
  // but breaks a NOT NULL constraint when it runs; without icon, color_count and uat it cannot
  // even be prepared, which gives the "FAILED TO PRELOAD" prefix.
  const struct {
    std::string table, row, error;
  } cases[] = {
      {"CREATE TABLE Palettes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, icon TEXT, "
       "color_count INTEGER DEFAULT 0, uat INTEGER NOT NULL, owner TEXT NOT NULL)",
       "INSERT INTO Palettes (name, uat, owner) VALUES ('Mine', 1, 'me')",
       "NOT NULL constraint failed: Palettes.owner"},
      {"CREATE TABLE Palettes (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO Palettes (name) VALUES ('Mine')",
       "FAILED TO PRELOAD RECENTS PALETTE: "},
  };
  for (const auto& [table, row, error] : cases) {
    SCOPED_TRACE(table);
    TempDir dir;
    {
      Connection seed = reopen(dir.path() / "vantrel.db");
      ASSERT_TRUE(seed.execute(table).ok());
      ASSERT_TRUE(seed.execute(row).ok());
    }
    Output output;
    auto db = init_main_db(dir.path(), output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Palettes WHERE name = 'Recents'"), "0");
    EXPECT_THAT(output.err.str(), HasSubstr("Recents palette left out: "));
    EXPECT_THAT(output.err.str(), HasSubstr(error));
    // The failed prepare is an SQLITE_ERROR, a code that sets a file aside when a schema step
    // returns it. The start must therefore not pass this failure on as its own.
    EXPECT_TRUE(names_starting(dir.path(), "vantrel.db.unreadable-").empty());
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Palettes WHERE name = 'Mine'"), "1");
    // The seed has no Superlinks, so finding it shows that the rest of the schema was still made
    // around the kept Palettes table.
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'Superlinks'"), "1");
  }
}

// Only the last folder of the path is created, so a missing parent makes create_directory fail
// before any database is opened. The test checks just the prefix because the text after it comes
// from the system.
TEST(MainDbTest, AppDataFolderWithoutItsParentEndsStartUp) {
  TempDir dir;
  Output output;
  auto db = init_main_db(dir.path() / "missing-parent" / "com.vantrel.macos", output.context());
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), StartsWith("INIT_DB_ERR_A: "));
}

}  // namespace
}  // namespace mdb
