/*
 * Tests the shortcut import end to end, with a small SQLite store and a shell script in place of
 * the icon renderer, both in a temporary folder. Each test writes its script, runs the import or
 * reload while capturing the output, then reloads the index reader and looks at the stored
 * documents. The reader has to be reloaded first, since it shows only what was committed before
 * its last reload.
 */
#include "items/apple_shortcuts.h"

#include <gtest/gtest.h>

#include <mutex>

#include "items/startup_items_test_support.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::captured;
using test_support::count_kind;

// A Shortcuts store in the test's home folder, opened read-only through the
// program's own opener, and a fake icon renderer in its resource folder.
class AppleShortcutsTest : public test_support::ItemIndexTest {
 protected:
  // The base set-up comes first, and the folder override must be in place before a test runs the
  // renderer, which is looked up in the resource folder.
  void SetUp() override {
    ItemIndexTest::SetUp();
    folders_.emplace(tmpdir_ / "res", tmpdir_ / "data");
    publish(cells_);
    const auto store = mdb::shortcuts_store_path(tmpdir_ / "home");
    std::filesystem::create_directories(store.parent_path());
    {
      // The block closes this writing connection before the store is opened again through the
      // program's own opener.
      auto db = mdb::Connection::open(store);
      ASSERT_TRUE(db);
      ASSERT_TRUE(
          db->execute("CREATE TABLE ZSHORTCUT (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZRUNEVENTSCOUNT INTEGER)"));
      // Rows 3 and 4, with a NULL and an empty name, must be skipped, so three of the five rows
      // become items.
      ASSERT_TRUE(db->execute(
          "INSERT INTO ZSHORTCUT VALUES (1, 'Résumé PDF', 3), (2, 'Morning Routine', 0), (3, NULL, 0), (4, '', 0),"
          "(5, 'XMLParser', 1)"));
    }
    std::ostringstream out;
    ASSERT_TRUE(mdb::open_shortcuts_store(tmpdir_ / "home", store_, out)) << out.str();
  }
  void renderer(const std::string& body) { test_support::write_script(tmpdir_ / "res" / "shortcutrun", body); }
  // The stored Shortcut document of a store key.
  json shortcut(const std::string& key) {
    EXPECT_TRUE(cells_.search_reader()->reader.reload());
    return test_support::stored(cells_, key);
  }

  ItemIndexCells cells_;
  mdb::ConnectionCell store_;
  // Optional, so that it can be set after the base set-up and ended before the base tear-down.
  std::optional<test_support::FolderOverrides> folders_;

  void TearDown() override {
    folders_.reset();
    ItemIndexTest::TearDown();
  }
};

// Covers the icon rules together: a repeated name, an empty icon, and an icon for a name that the
// store lacks.
TEST_F(AppleShortcutsTest, ShortcutDocumentsWithTheirIcons) {
  renderer(R"(echo '[{"name": "Morning Routine", "icon": "AAA"}, {"name": "Morning Routine", "icon": "BBB"},)"
           R"( {"name": "Résumé PDF", "icon": ""}, {"name": "Other", "icon": "CCC"}]')");
  std::vector<ShortcutEntry> entries;
  const auto [out, err] = captured([&] { entries = index_apple_shortcuts(store_, cells_); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].description, "Trigger the Résumé PDF Shortcut");

  // The icon is empty because the renderer gave an empty one for this name.
  EXPECT_EQ(shortcut("1"), json::parse(R"({
      "abbrev": ["rpdf"], "bundleID": ["1"], "first_letter": ["r"], "icon": [""], "kind": ["Shortcut"],
      "location": [""], "name": ["Résumé PDF"], "name_raw": ["résumé pdf", "resume pdf"], "path": [""],
      "type": ["Trigger the Résumé PDF Shortcut"], "usage": [3], "words": ["pdf", "resume pdf"]})"));
  const json morning = shortcut("2");
  EXPECT_EQ(morning["abbrev"], json({"mr"}));
  EXPECT_EQ(morning["first_letter"], json({"m"}));
  // Both "AAA" and "BBB" were given for this name; the later one counts.
  EXPECT_EQ(morning["icon"], json({"data:image/png;base64,BBB"}));
  EXPECT_EQ(morning["words"], json({"routine"}));
  const json parser = shortcut("5");
  // The name has no diacritics, so its lower-case and folded forms are equal and both are stored.
  EXPECT_EQ(parser["name_raw"], json({"xmlparser", "xmlparser"}));
  EXPECT_EQ(parser["words"], json({"x", "ml", "parser"}));
  EXPECT_EQ(count_kind(cells_, "Shortcut"), 3u);
}

TEST_F(AppleShortcutsTest, ARendererThatFailsLeavesEveryIconEmpty) {
  struct Case {
    std::string body;
    std::string line;
  };
  // The second case ends in two line breaks: one from echo, one from the message itself.
  for (const auto& c : {Case{"", "Failed to run shortcut icon renderer: "},
                        Case{"echo 'no access' >&2; exit 1", "Icon renderer failed: no access\n\n"},
                        Case{"echo '[{\"name\": \"Morning Routine\", \"icon\": '", "Failed to parse icon JSON: "},
                        Case{"echo '[{\"name\": \"Morning Routine\", \"icon\": 7}]'", "Failed to parse icon JSON: "}}) {
    SCOPED_TRACE(c.line);
    // An empty body stands for a renderer that is not there at all.
    if (c.body.empty()) {
      std::filesystem::remove(tmpdir_ / "res" / "shortcutrun");
    } else {
      renderer(c.body);
    }
    // Reloading instead of importing replaces the documents of the previous round, so the key
    // looked up below has just one document.
    const auto [out, err] = captured([&] { ASSERT_TRUE(reload_apple_shortcuts(store_, cells_)); });
    // Tests that the output begins with the expected text; the rest depends on the system or the
    // parser.
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    EXPECT_EQ(shortcut("2")["icon"], json({""}));
  }
}

// Three documents after two reloads show that the second one deleted what the first had added;
// without the delete there would be six.
TEST_F(AppleShortcutsTest, ReloadingTwiceLeavesEachShortcutOnce) {
  renderer("echo '[]'");
  captured([&] {
    ASSERT_TRUE(reload_apple_shortcuts(store_, cells_));
    ASSERT_TRUE(reload_apple_shortcuts(store_, cells_));
  });
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(count_kind(cells_, "Shortcut"), 3u);
}

TEST_F(AppleShortcutsTest, NoShortcutsStillCommitOnce) {
  renderer("echo '[]'");
  const auto store = mdb::shortcuts_store_path(tmpdir_ / "empty");
  std::filesystem::create_directories(store.parent_path());
  // The temporary connection closes at the end of this statement, before the store is opened
  // below.
  ASSERT_TRUE(mdb::Connection::open(store)->execute(
      "CREATE TABLE ZSHORTCUT (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZRUNEVENTSCOUNT INTEGER)"));
  mdb::ConnectionCell empty;
  std::ostringstream opened;
  ASSERT_TRUE(mdb::open_shortcuts_store(tmpdir_ / "empty", empty, opened));
  // A document added before the import becomes visible through its commit.
  ASSERT_TRUE(cells_.index_writer()->writer.add_document(
      test_support::item_doc({{cells_.search_fields()->kind, std::string("Pending")}})));
  // No entry is read, yet the commit must still happen, or the pending document would stay
  // invisible to the reader.
  EXPECT_TRUE(index_apple_shortcuts(empty, cells_).empty());
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(count_kind(cells_, "Pending"), 1u);
  EXPECT_EQ(count_kind(cells_, "Shortcut"), 0u);
}

// The script leaves a marker file when it runs, so a missing file proves that it was not started.
TEST_F(AppleShortcutsTest, WithoutAStoreTheRendererIsNotStarted) {
  const auto started = tmpdir_ / "renderer-started";
  renderer("touch '" + started.string() + "'; echo '[]'");
  mdb::ConnectionCell none;
  std::vector<ShortcutEntry> entries;
  const auto [out, err] = captured([&] { entries = index_apple_shortcuts(none, cells_); });
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(err, "");
  EXPECT_FALSE(std::filesystem::exists(started));
}

TEST_F(AppleShortcutsTest, AReloadThatCannotDeleteImportsNothing) {
  renderer("echo '[]'");
  captured([&] { index_apple_shortcuts(store_, cells_); });
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  // Shortens the wait for the writer, so the test fails to get the lock quickly.
  cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(20);
  sorvane::Result<void> reloaded = sorvane::ok();
  {
    std::unique_lock held(cells_.index_writer()->lock);
    // The reload runs on a thread of its own because this one already holds the lock. Joining
    // inside the block keeps the lock held until the reload has given up.
    std::thread([&] { reloaded = reload_apple_shortcuts(store_, cells_); }).join();
  }
  ASSERT_FALSE(reloaded);
  EXPECT_EQ(reloaded.error(), "Failed to acquire index writer lock within 2 seconds");
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  // Still the three documents of the first import: zero would mean they were deleted, six that
  // they were added again.
  EXPECT_EQ(count_kind(cells_, "Shortcut"), 3u);
}

}  // namespace
}  // namespace items
