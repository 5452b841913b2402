/*
 * Checks the realm schema from three sides: the layout a fresh file gets, the rules its
 * constraints enforce on rows, and what opening does with a file that cannot be used. The tests go
 * through init_realm_db on a real file in a temporary folder, so opening, WAL mode and the schema
 * steps are exercised together. Layouts are read back through the catalogue helpers; values read
 * by SQL come back as text, hence the quoted numbers in the expectations.
 */
#include "mdb/realm_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

TEST(RealmDbTest, FreshFolderGetsFourTablesAndTenIndexesInWalMode) {
  // Columns stand in declaration order and indexes in sorted order, because the comparison goes
  // position by position. AUTOINCREMENT does not show in the column lines; expect_table_layout
  // looks for it in the stored SQL instead. The unnamed entry under Realms is the index SQLite
  // makes itself for the UNIQUE on realm_id.
  const std::vector<TableLayout> layout = {
      {"Realms",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "name TEXT NOT NULL", "description TEXT", "icon TEXT",
        "theme_id TEXT", "shortcut TEXT", "all_applications INTEGER NOT NULL DEFAULT 0",
        "all_superlinks INTEGER NOT NULL DEFAULT 0", "all_realms INTEGER NOT NULL DEFAULT 0",
        "all_contacts INTEGER NOT NULL DEFAULT 0", "all_custom_commands INTEGER NOT NULL DEFAULT 0",
        "all_bookmarks INTEGER NOT NULL DEFAULT 0", "default_browser TEXT", "default_browser_profile TEXT",
        "item_count INTEGER NOT NULL DEFAULT 0", "iat INTEGER NOT NULL", "uat INTEGER NOT NULL"},
       {},
       {"(unique constraint) UNIQUE (realm_id)", "idx_realms_realm_id (realm_id)"}},
      {"RealmItems",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "item_id TEXT NOT NULL", "name TEXT NOT NULL", "alias TEXT",
        "source_browser TEXT", "kind TEXT NOT NULL", "type TEXT", "description TEXT", "icon TEXT", "path TEXT",
        "bundle_id TEXT", "url TEXT", "abbrev TEXT", "origin TEXT", "position INTEGER", "iat INTEGER NOT NULL"},
       {"realm_id -> Realms(realm_id) ON DELETE CASCADE"},
       {"idx_realm_items_realm_id (realm_id)", "idx_realm_items_unique UNIQUE (realm_id, item_id)"}},
      {"Ledger",
       {"id INTEGER PRIMARY KEY", "sub INTEGER NOT NULL", "path TEXT NOT NULL", "drive INTEGER NOT NULL DEFAULT 0",
        "device_id TEXT", "realm_id TEXT NOT NULL", "include_children INTEGER NOT NULL DEFAULT 0",
        "iat INTEGER NOT NULL"},
       {"realm_id -> Realms(realm_id) ON DELETE CASCADE"},
       {"idx_ledger_path (path)", "idx_ledger_realm_id (realm_id)", "idx_ledger_sub (sub)",
        "idx_ledger_unique UNIQUE (realm_id, sub)"}},
      {"RealmTriggers",
       {"id INTEGER PRIMARY KEY", "realm_id TEXT NOT NULL", "trigger_kind TEXT NOT NULL", "trigger_value TEXT NOT NULL",
        "iat INTEGER NOT NULL"},
       {"realm_id -> Realms(realm_id) ON DELETE CASCADE"},
       {"idx_realm_triggers_kind (trigger_kind)", "idx_realm_triggers_realm_id (realm_id)",
        "idx_realm_triggers_unique UNIQUE (realm_id, trigger_kind, trigger_value)"}},
  };

  TempDir dir;
  Output output;
  auto db = init_realm_db(dir.path(), output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(one_value(*db, "PRAGMA journal_mode"), "wal");
  // Names sort by byte value, so capitals come before small letters: RealmTriggers stands before
  // Realms because T sorts before s, and the tables precede the idx_ names. The index behind the
  // UNIQUE column has a sqlite_ name and is filtered out, so it is absent here although the layout
  // above lists it.
  EXPECT_THAT(
      schema_objects(*db),
      ElementsAre("table Ledger", "table RealmItems", "table RealmTriggers", "table Realms", "index idx_ledger_path",
                  "index idx_ledger_realm_id", "index idx_ledger_sub", "index idx_ledger_unique",
                  "index idx_realm_items_realm_id", "index idx_realm_items_unique", "index idx_realm_triggers_kind",
                  "index idx_realm_triggers_realm_id", "index idx_realm_triggers_unique", "index idx_realms_realm_id"));
  for (const TableLayout& table : layout) {
    testing::expect_table_layout(*db, table);
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM " + table.table), "0");
  }
}

// Starts each test with two realms of matching contents, one row per table for each, so a test can
// change one realm and see that the other is untouched.
class RealmRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = init_realm_db(dir_.path(), output_.context());
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_.emplace(std::move(opened).value());
    // The Realms row goes in first, since the foreign keys would refuse the rows that refer to it.
    // Both realms use the same item_id, sub 42 and trigger on purpose: the second round succeeds
    // only because the unique indexes include realm_id.
    for (const char* realm : {"work", "home"}) {
      const std::string r = realm;
      ASSERT_TRUE(exec("INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('" + r + "', '" + r + "', 1, 1)").ok());
      ASSERT_TRUE(exec("INSERT INTO RealmItems (realm_id, item_id, name, kind, iat) VALUES ('" + r +
                       "', 'shared', 'Shared', 'App', 1)")
                      .ok());
      ASSERT_TRUE(exec("INSERT INTO Ledger (sub, path, realm_id, include_children, iat) VALUES (42, '/tmp/" + r +
                       "', '" + r + "', 1, 1)")
                      .ok());
      ASSERT_TRUE(exec("INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('" + r +
                       "', 'app', 'com.example.editor', 1)")
                      .ok());
    }
  }
  DbResult<void> exec(const std::string& sql) { return db_->execute(sql); }
  std::string count(const std::string& table, const std::string& realm) {
    return one_value(*db_, "SELECT count(*) FROM " + table + " WHERE realm_id = '" + realm + "'");
  }

  // Members are destroyed in reverse order, so the connection goes before the streams its context
  // pointed to and before the folder that holds its file.
  TempDir dir_;
  Output output_;
  std::optional<Connection> db_;
};

TEST_F(RealmRowsTest, DeletingARealmRemovesExactlyItsRows) {
  // Only the Realms row is deleted directly, so the counts of 0 for work come from the cascade,
  // and the counts of 1 for home show that it kept to the matching realm_id.
  ASSERT_TRUE(exec("DELETE FROM Realms WHERE realm_id = 'work'").ok());
  for (const char* table : {"RealmItems", "Ledger", "RealmTriggers"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(table, "work"), "0");
    EXPECT_EQ(count(table, "home"), "1");
  }
}

TEST_F(RealmRowsTest, UniqueAndForeignKeyRules) {
  struct Case {
    const char* name;
    std::string sql;
    const char* error;  // nullptr: succeeds
  };
  // The cases share one database and run in order. Only the website trigger adds a row; a refused
  // insert changes nothing, so no case disturbs the next. The statements fill the NOT NULL columns
  // that have no default, which leaves the rule under test as the one that can refuse them.
  const std::vector<Case> cases = {
      {"same trigger twice",
       "INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('work', 'app', "
       "'com.example.editor', 2)",
       "UNIQUE constraint failed"},
      {"same trigger value, other kind",
       "INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('work', 'website', "
       "'com.example.editor', 2)",
       nullptr},
      {"same item twice in one realm",
       "INSERT INTO RealmItems (realm_id, item_id, name, kind, iat) VALUES ('work', 'shared', 'Again', 'App', 2)",
       "UNIQUE constraint failed"},
      {"same ledger sub twice in one realm",
       "INSERT INTO Ledger (sub, path, realm_id, iat) VALUES (42, '/elsewhere', 'work', 2)",
       "UNIQUE constraint failed"},
      {"second realm with the same realm_id",
       "INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('work', 'Again', 2, 2)", "UNIQUE constraint failed"},
      {"item of a realm that does not exist",
       "INSERT INTO RealmItems (realm_id, item_id, name, kind, iat) VALUES ('nowhere', 'x', 'X', 'App', 2)",
       "FOREIGN KEY constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = exec(c.sql);
    if (c.error == nullptr) {
      EXPECT_TRUE(done.ok()) << done.error().message;
    } else {
      // A fatal check, because the next line reads the error, which exists only if the insert
      // failed.
      ASSERT_FALSE(done.ok());
      EXPECT_THAT(done.error().message, HasSubstr(c.error));
    }
  }
  // The item the fixture put in both realms is there twice, once per realm.
  EXPECT_EQ(one_value(*db_, "SELECT count(*) FROM RealmItems WHERE item_id = 'shared'"), "2");
}

// A realm database the program cannot use is set aside whole and made
// afresh; a failure of the moment leaves the file where it is.
TEST(RealmDbTest, AFileThatCannotBeUsedIsSetAsideAndMadeAfresh) {
  struct Case {
    const char* name;
    std::vector<std::string> seed;
    bool directory_in_place = false;
  };
  // The seeds fail at different points. The first is a file of bytes that are not SQLite's format.
  // An index named Ledger or RealmTriggers makes CREATE TABLE fail, as IF NOT EXISTS does not
  // excuse an index of that name; for RealmTriggers the steps for the other tables come first. The
  // Ledger without sub passes its CREATE TABLE and fails at idx_ledger_sub.
  const std::vector<Case> cases = {
      {"not a database", {}},
      {"an index holds the name Ledger", {"CREATE TABLE Decoy (x)", "CREATE INDEX Ledger ON Decoy (x)"}},
      {"an index holds the name RealmTriggers", {"CREATE TABLE Decoy (x)", "CREATE INDEX RealmTriggers ON Decoy (x)"}},
      {"Ledger has no sub", {"CREATE TABLE Ledger (id INTEGER PRIMARY KEY, realm_id TEXT, path TEXT)"}},
      {"file is a directory", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / "deduziva.db";
    // Tested before the empty seed, because the directory case has an empty seed too and would
    // otherwise be written as a plain file.
    if (c.directory_in_place) {
      std::filesystem::create_directory(file);
    } else if (c.seed.empty()) {
      std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    } else {
      auto seed = Connection::open(file);
      ASSERT_TRUE(seed.ok());
      for (const std::string& sql : c.seed) ASSERT_TRUE(seed->execute(sql).ok()) << sql;
    }
    Output output;
    InitContext context = output.context();
    int told = 0;
    context.set_aside = [&told](const auto&, const auto&) { ++told; };
    auto db = init_realm_db(dir.path(), context);
    std::vector<std::string> aside;
    // Companion files moved aside would carry the same prefix, so the count of exactly one below
    // also shows that no log went along with the file.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with("deduziva.db.unreadable-")) aside.push_back(entry.path());
    }
    // A directory in the file's place ends the opening with an error that names the path; nothing
    // is renamed and the set_aside callback is not called.
    if (c.directory_in_place) {
      ASSERT_FALSE(db.ok());
      EXPECT_THAT(db.error(), StartsWith("cannot create Vantrel database: "));
      EXPECT_THAT(db.error(), HasSubstr(file.string()));
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(told, 0);
      continue;
    }
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Ledger"), "0");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(told, 1);
    EXPECT_THAT(output.err.str(), HasSubstr("it was moved to " + aside[0]));
  }
}

}  // namespace
}  // namespace mdb
