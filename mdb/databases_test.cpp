/*
 * Opens the program's databases in a temporary folder with a fake key store and checks the cells,
 * the printed lines and the stop on failure. The cells are process-wide and write-once, and the
 * first two tests both expect empty ones, so those two cannot share a process. The app-data
 * override and the fatal and exit hooks are global too; each test puts back what it sets.
 */
#include "mdb/databases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "mdb/clipboard_db.h"
#include "mdb/test_support.h"
#include "platform/fake_key_store.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/program_stop.h"

namespace mdb {
namespace {

using testing::one_value;

TEST(OpenDatabasesTest, FillsTheThreeCellsInAMissingAppDataFolder) {
  platform::ScopedLogLevel info(platform::LogLevel::Info);  // the index's line is an info line
  testing::TempDir dir;
  // This folder is not created here; the opening has to make it.
  const auto app_data = dir.path() / "com.vantrel.macos";
  platform::paths().set_override(platform::Folder::AppData, app_data);
  platform::FakeKeyStore store;
  std::ostringstream out, err;

  // Guards the test's premise: a cell filled earlier in the process would make the checks below
  // meaningless.
  ASSERT_EQ(MAIN_DB.get(), nullptr);
  EXPECT_FALSE(open_databases(store, {&out, &err}).clipboard_in_memory);
  platform::paths().clear_overrides();

  // The guard ends with each round, so no two connections are locked at once.
  for (ConnectionCell* cell : {&MAIN_DB, &REALM_DB, &CLIPBOARD_DB}) {
    auto shared = cell->get();
    ASSERT_NE(shared, nullptr);
    auto guard = shared->lock();
    EXPECT_EQ(one_value(*guard, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one_value(*guard, "PRAGMA foreign_keys"), "1");
  }
  // This cell is not part of the opening and stays empty.
  EXPECT_EQ(SHORTCUTS_DB.get(), nullptr);
  // A new main database already holds one palette, while the other two start without rows.
  EXPECT_EQ(one_value(*MAIN_DB.get()->lock(), "SELECT name FROM Palettes"), "Recents");
  EXPECT_EQ(one_value(*REALM_DB.get()->lock(), "SELECT count(*) FROM RealmTriggers"), "0");
  EXPECT_EQ(one_value(*CLIPBOARD_DB.get()->lock(), "SELECT count(*) FROM ClipboardItems"), "0");
  for (const char* file : {"vantrel.db", "deduziva.db", "clipboard.db"}) {
    EXPECT_TRUE(std::filesystem::exists(app_data / file)) << file;
  }
  EXPECT_EQ(store.store_count(), 1u);
  EXPECT_EQ(out.str(), "uat index created successfully\n");
  EXPECT_EQ(err.str(), "");
}

// The clipboard's open runs beside the rest of the start: its cell and its
// lines wait for finish(), the other two cells are filled at once.
TEST(OpenDatabasesTest, TheClipboardCellAndItsLinesWaitForFinish) {
  platform::ScopedLogLevel info(platform::LogLevel::Info);
  testing::TempDir dir;
  platform::paths().set_override(platform::Folder::AppData, dir.path());
  platform::FakeKeyStore store;
  std::ostringstream out, err;

  auto opening = start_opening_databases(store, {&out, &err});
  EXPECT_NE(MAIN_DB.get(), nullptr);
  EXPECT_NE(REALM_DB.get(), nullptr);
  // Not a race with the opening thread: even if it has already finished, only finish() fills this
  // cell and copies its lines to out.
  EXPECT_EQ(CLIPBOARD_DB.get(), nullptr);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(opening.finish().clipboard_in_memory);
  platform::paths().clear_overrides();

  EXPECT_NE(CLIPBOARD_DB.get(), nullptr);
  EXPECT_EQ(out.str(), "uat index created successfully\n");
}

// Thrown by the exit hook to leave stop_program without ending the test process.
struct Stopped {};

TEST(OpenDatabasesTest, AFailureStopsTheProgramWithItsFixedText) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "vantrel.db");  // the file cannot be opened
  platform::paths().set_override(platform::Folder::AppData, dir.path());
  std::vector<std::string> reports;
  // The hook refers to reports, so the old one is put back before that vector goes away.
  auto old_fatal = platform::set_fatal_hook([&](const platform::FatalError& e) { reports.push_back(e.message); });
  auto old_exit = platform::set_exit_hook([](int) { throw Stopped{}; });
  platform::FakeKeyStore store;
  std::ostringstream out, err;

  // EXPECT_THROW lets the test go on after a mismatch, so the hooks and the override below are
  // restored in that case too.
  EXPECT_THROW(open_databases(store, {&out, &err}), Stopped);

  platform::set_fatal_hook(std::move(old_fatal));
  platform::set_exit_hook(std::move(old_exit));
  platform::paths().clear_overrides();
  // One report only: the throw leaves the opening at the main database, before the realm and
  // clipboard databases are tried.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], ::testing::StartsWith("cannot create Vantrel database: "));
  EXPECT_TRUE(store.calls().empty()) << "the clipboard key is not looked up";
}

}  // namespace
}  // namespace mdb
