/*
 * Runs load_search_mods against a real temporary folder, a stepped clock and a store of the
 * fixture's own. Each test writes mod files and perhaps a manifest, loads, then checks the list,
 * the uat or the manifest on disk. Taking the list also empties it but leaves uat_ alone, which is
 * how a load that installs nothing is told from one that reloads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/temp_tree_test_support.h"
#include "search/search_mods.h"
#include "sorvane-common/json.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using custom_commands::SearchModFolder;
using nlohmann::json;

// A folder of mods with a clock that moves one millisecond a reading, and a
// store of the test's own.
class SearchModLoadTest : public ::testing::Test {
 protected:
  SearchModLoadTest() {
    // Both callbacks read the fixture at call time, so a test can go on using them after its
    // fields change. The first clock reading is 1001.
    folder_.dir = [this] { return dir_; };
    folder_.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(++clock_ms_)); };
  }

  void write_mod(const std::string& id, const std::string& pattern = "x(\\d)", bool enabled = true) {
    tree_.file("search-mods/" + id + ".json", json({{"id", id},
                                                    {"name", "Mod " + id},
                                                    {"pattern", pattern},
                                                    {"command", "echo $1"},
                                                    {"enabled", enabled},
                                                    {"loading_message", ""}})
                                                  .dump());
  }
  void write_manifest(const std::string& text) { tree_.file("search-mods/manifest.json", text); }
  // Parsed afresh from disk at each call, so it shows what the latest load wrote; a missing file
  // makes the parse throw and the test fail.
  json manifest() const {
    std::ifstream in(dir_ / "manifest.json");
    return json::parse(in);
  }
  void load() { load_search_mods(folder_, store_, uat_); }
  // The ids of the loaded list; empties the list, so that a load that
  // installs nothing shows as an empty result next time.
  std::vector<std::string> take_loaded() {
    std::vector<std::string> ids;
    std::unique_lock lock(store_.lock);
    // A "!" after the id marks a mod that was kept without an expression, as in "bad!".
    for (const auto& loaded : store_.mods) ids.push_back(loaded.mod.id + (loaded.expression ? "" : "!"));
    store_.mods.clear();
    return ids;
  }

  platform::testing_support::TempTree tree_;
  // Must stay declared after tree_, which its initializer uses.
  fs::path dir_ = tree_.dir("search-mods");
  std::uint64_t clock_ms_ = 1000;
  SearchModFolder folder_;
  SearchModStore store_;
  std::atomic<std::uint64_t> uat_{0};
};

TEST_F(SearchModLoadTest, AFirstLoadWritesTheManifestAndASecondReloadsNothing) {
  write_mod("a");
  write_mod("b");
  load();
  // Taking the expected order from the listing keeps the test free of any assumption about how a
  // directory is enumerated.
  const auto listed = *custom_commands::list_search_mod_files(dir_);  // the listing's own order
  EXPECT_EQ(manifest()["order"], json(listed));
  EXPECT_EQ(take_loaded(), listed);
  EXPECT_EQ(uat_.load(), manifest()["uat"].get<std::uint64_t>());

  load();
  EXPECT_TRUE(take_loaded().empty());
}

TEST_F(SearchModLoadTest, TheOrderFollowsTheFolder) {
  write_mod("a");
  write_mod("b");
  write_mod("c");
  // An order that is not alphabetical, so a load that merely sorted the names would fail here.
  write_manifest(R"({"order": ["c", "a", "b"], "uat": 5})");
  load();
  EXPECT_EQ(take_loaded(), (std::vector<std::string>{"c", "a", "b"}));

  // A file deleted by hand leaves the order at the next load.
  fs::remove(dir_ / "a.json");
  load();
  EXPECT_EQ(manifest()["order"], json({"c", "b"}));
  EXPECT_EQ(take_loaded(), (std::vector<std::string>{"c", "b"}));

  // A mod left out of a reorder comes back at the end.
  ASSERT_TRUE(custom_commands::reorder_search_mods_impl(folder_, {"b"}));
  load();
  EXPECT_EQ(manifest()["order"], json({"b", "c"}));
  EXPECT_EQ(take_loaded(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(SearchModLoadTest, ABareArrayManifestIsRewrittenWithAUat) {
  write_mod("a");
  write_mod("b");
  write_manifest(R"(["b", "a"]  )");
  load();
  EXPECT_EQ(manifest()["order"], json({"b", "a"}));
  // The clock counts up from 1000 before each reading, so a uat taken from it is at least 1001.
  EXPECT_GT(manifest()["uat"].get<std::uint64_t>(), 1000u);
  EXPECT_EQ(take_loaded(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(SearchModLoadTest, AManifestWithUatZeroAlwaysReloads) {
  write_mod("a");
  write_manifest(R"({"order": ["a"], "uat": 0})");
  for (int i = 0; i < 2; ++i) {
    load();
    // The list was emptied in the round before, so the second "a" can only come from a second
    // install.
    EXPECT_EQ(take_loaded(), std::vector<std::string>{"a"});
  }
}

TEST_F(SearchModLoadTest, AnInvalidPatternPrintsItsLineAtEveryReload) {
  write_mod("bad", "(unclosed");
  write_mod("empty", "");
  // The zero uat makes both rounds reload. Each round captures its output separately, so the one
  // expected line must be printed each time, and the empty pattern must print nothing.
  write_manifest(R"({"order": ["bad", "empty"], "uat": 0})");
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStdout();
    load();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "SearchMod 'Mod bad' has invalid regex: missing ): (unclosed\n");
    EXPECT_EQ(take_loaded(), (std::vector<std::string>{"bad!", "empty!"}));  // kept, without an expression
  }
}

TEST_F(SearchModLoadTest, ALoadThatFindsTheListInUseRetriesNextTime) {
  write_mod("a");
  {
    std::shared_lock reading(store_.lock);
    // The load needs its own thread: trying for the write lock on a thread that already holds the
    // read lock is undefined. Joining inside the block keeps the read lock held until the load has
    // given up.
    std::thread([this] { load(); }).join();  // gives up at once
  }
  // Still 0 although the folder had a mod to load, which is what lets the load below install it.
  EXPECT_EQ(uat_.load(), 0u);
  EXPECT_TRUE(take_loaded().empty());
  load();
  EXPECT_EQ(take_loaded(), std::vector<std::string>{"a"});
}

TEST_F(SearchModLoadTest, AnUpdateAfterTheLoadIsPickedUp) {
  write_mod("a");
  load();
  take_loaded();
  ASSERT_TRUE(custom_commands::update_search_mod_impl(folder_, {"a", "Renamed", "y", "echo", true, ""}));
  load();
  // Taken after the last load(), which locks the same mutex and so must not be called while this
  // is held.
  std::shared_lock lock(store_.lock);
  ASSERT_EQ(store_.mods.size(), 1u);
  EXPECT_EQ(store_.mods[0].mod.name, "Renamed");
}

TEST_F(SearchModLoadTest, AnUnknownOrMissingFolderChangesNothing) {
  // Two cases: no folder is known at all, then a path that does not exist, which the load must not
  // create.
  folder_.dir = [] { return std::optional<fs::path>(); };
  load();
  folder_.dir = [this] { return tree_ / "nowhere"; };
  load();
  EXPECT_FALSE(fs::exists(tree_ / "nowhere"));
  EXPECT_EQ(uat_.load(), 0u);
}

TEST_F(SearchModLoadTest, TheLoadedModsAnswerCaseInsensitivePatternsWithGroups) {
  write_mod("usd", "(?i)(\\d+)\\s*usd");
  load();
  auto run = find_search_mod(store_, "12 USD");
  ASSERT_TRUE(run);
  // Index 0 holds group 1, not the whole match "12 USD".
  EXPECT_EQ(run->arguments[0], "12");
}

}  // namespace
}  // namespace search
