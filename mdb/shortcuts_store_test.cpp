/*
 * Runs the opening against a missing store, a small real one and a folder in its place, under the
 * home folder the base fixture provides. Results are judged by the return value, the printed text
 * and the cell.
 */
#include "mdb/shortcuts_store.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/test_environment.h"
#include "platform/log.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;

class ShortcutsStoreTest : public application_settings::SettingsEnvTest {};

TEST_F(ShortcutsStoreTest, MissingStore) {
  ConnectionCell cell;
  // The first call runs at the level already in force, which drops the info line; the second
  // raises it and sees the text.
  std::ostringstream quiet, out;
  EXPECT_FALSE(open_shortcuts_store(home, cell, quiet));
  EXPECT_EQ(quiet.str(), "") << "an info line";
  platform::ScopedLogLevel info(platform::LogLevel::Info);
  EXPECT_FALSE(open_shortcuts_store(home, cell, out));
  EXPECT_EQ(out.str(), "Shortcuts database could not be found\n");
  EXPECT_EQ(cell.get(), nullptr);
}

TEST_F(ShortcutsStoreTest, FixtureStoreOpensReadOnly) {
  const fs::path store = shortcuts_store_path(home);
  EXPECT_EQ(store, home / "Library/Shortcuts/Shortcuts.sqlite");
  fs::create_directories(store.parent_path());
  {
    // The inner block ends the writable connection before the store is opened again read-only.
    auto fixture = Connection::open(store).value();
    ASSERT_TRUE(fixture.execute("CREATE TABLE ZSHORTCUT (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)"));
    ASSERT_TRUE(fixture.execute("INSERT INTO ZSHORTCUT (ZNAME) VALUES ('Morning')"));
  }
  ConnectionCell cell;
  std::ostringstream out;
  ASSERT_TRUE(open_shortcuts_store(home, cell, out));
  EXPECT_EQ(out.str(), "");
  // The pointer from get is temporary, but the cell's own reference keeps the connection alive
  // while the guard is held.
  auto connection = cell.get()->lock();
  auto select = connection->prepare("SELECT ZNAME FROM ZSHORTCUT");
  ASSERT_TRUE(select);
  ASSERT_TRUE(select->step().value());
  EXPECT_EQ(select->row().column_text(0), "Morning");
  EXPECT_FALSE(connection->execute("INSERT INTO ZSHORTCUT (ZNAME) VALUES ('Evening')"));
}

TEST_F(ShortcutsStoreTest, StoreThatCannotBeOpened) {
  // A folder passes the existence check, so the failure comes from the open itself.
  fs::create_directories(shortcuts_store_path(home));  // a folder in the file's place
  ConnectionCell cell;
  std::ostringstream out;
  EXPECT_FALSE(open_shortcuts_store(home, cell, out));
  EXPECT_EQ(out.str().rfind("ERR: Failed to open Shortcuts database: ", 0), 0u) << out.str();
}

}  // namespace
}  // namespace mdb
