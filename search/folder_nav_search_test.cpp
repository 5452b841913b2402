/*
 * Tests the folder search through its command, on real files in temporary folders. The usual order
 * is to open the index, create files and set their times, navigate to the folder so that they are
 * indexed, and then search. The later tests cover clearing and merging the same index, since both
 * change what a search can see. Output is captured where the printed lines are part of the result.
 */
#include "search/folder_nav_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/folder_nav_test_support.h"
#include "files/folder_navigation.h"
#include "items/startup_items_test_support.h"
#include "platform/log.h"
#include "platform/temp_tree_test_support.h"
#include "sorvane/testing/faulty_directory.h"

namespace search {
namespace {

using files::test_support::set_modified;
using items::test_support::captured;
using platform::testing_support::TempTree;

// Adds the search command to the folder navigation fixture, whose registry and cells the tests
// share. The index starts closed, so a test that needs it calls open_index() first.
class FolderNavSearch : public files::test_support::FolderNavTest {
 protected:
  // The start-up lines read here are info lines.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  void SetUp() override {
    FolderNavTest::SetUp();
    bind_folder_nav_search(registry, cells);
  }
  // A failed ASSERT leaves only this helper, not the calling test; the captured error text is
  // shown to explain later failures.
  void open_index() {
    const auto [out, err] = captured([&] { files::open_folder_nav_index(cells); });
    ASSERT_EQ(out, "ALT_VEZO initialized successfully\n") << err;
  }
  files::test_support::Reply search(const std::string& query) {
    return call("alt_vezo_search", {{"searchQuery", {{"query", query}, {"with_soulver_active", false}}}});
  }
  std::vector<std::string> found(const std::string& query) {
    const auto reply = search(query);
    EXPECT_TRUE(reply.ok) << reply.text;
    std::vector<std::string> names;
    // Named so that the JSON lives through the loop, which iterates over a reference into it.
    const auto value = reply.value();
    for (const auto& row : value["data"]) names.push_back(row["item"]["name"]);
    return names;
  }
};

TEST_F(FolderNavSearch, BeforeTheIndexIsOpenSearchFailsAndClearDoesNothing) {
  EXPECT_EQ(std::make_pair(search("a").ok, search("a").text),
            std::make_pair(false, std::string(R"("ALT_VEZO index not initialized!")")));
  files::test_support::Reply reply;
  const auto [out, err] = captured([&] { reply = call("clear_alt_vezo", nlohmann::json::object()); });
  EXPECT_EQ(std::make_pair(reply.ok, reply.text), std::make_pair(true, std::string("null")));
  EXPECT_EQ(out + err, "");
}

TEST_F(FolderNavSearch, FindsTheOpenFolderByFoldedNamePrefixAndWords) {
  open_index();
  TempTree tree;
  const std::vector<std::pair<std::string, std::int64_t>> entries = {
      {"resume.txt", 500}, {"Quarterly Report.pdf", 400}, {"photo_2024.jpg", 300}, {"Projects", 200}};
  // Times fall from 500 to 200 in list order, so the newest-first result for the empty query is
  // this same order.
  for (const auto& [name, secs] : entries) {
    tree.file(name);
    set_modified(tree / name, secs);
  }
  navigate(tree.root());
  // "Résumé" is folded to "resume" and matches as a prefix of the name. "report" and "2024" do not
  // start their names, so they have to match through the words or tokens.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Résumé", {"resume.txt"}},
      {"RESU", {"resume.txt"}},
      {"report", {"Quarterly Report.pdf"}},
      {"repotr", {"Quarterly Report.pdf"}},  // one swap away
      {"2024", {"photo_2024.jpg"}},
      {"pro", {"Projects"}},
      {"zzz", {}},
      // The empty query takes the first terms of the prefix fields: all.
      {"", {"resume.txt", "Quarterly Report.pdf", "photo_2024.jpg", "Projects"}},
  };
  for (const auto& [query, names] : cases) EXPECT_EQ(found(query), names) << query;
  // Rows carry the stored fields, single values unwrapped.
  const auto row = search("resume").value()["data"][0];
  EXPECT_EQ(row["item"]["path"], (tree / "resume.txt").string());
  // size() of a JSON string is 1, so 3 shows an array of three values, unlike the single path
  // above.
  EXPECT_EQ(row["item"]["name_raw"].size(), 3u);
  EXPECT_FALSE(row["item"].contains("name_tokens"));
  EXPECT_TRUE(row["score"].is_number());
}

// 121 entries compete for 100 places. The 20 "kiwa" names are the newest, so they would lead the
// result if time were applied before the score limit.
TEST_F(FolderNavSearch, KeepsTheHundredBestHitsNewestFirst) {
  open_index();
  TempTree tree;
  // 100 names holding the word, then 20 newer ones that only come near it.
  for (int i = 0; i < 120; ++i) {
    const auto name = (i < 100 ? "kiwi " : "kiwa ") + std::to_string(i);
    tree.file(name);
    // The "kiwi" names get times 1000 to 1099 and the "kiwa" names 1500 to 1519.
    set_modified(tree / name, 1000 + i % 100 + (i >= 100 ? 500 : 0));
  }
  // Two with equal times: their score order is kept.
  tree.file("kiwi");
  // The same time as "kiwi 50", which gives the tie check below a pair to compare.
  set_modified(tree / "kiwi", 1050);
  navigate(tree.root());
  const auto data = search("kiwi").value()["data"];
  ASSERT_EQ(data.size(), 100u);
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_TRUE(data[i]["item"]["name"].get<std::string>().starts_with("kiwi")) << data[i];
    if (i == 0) continue;
    const auto time = data[i]["item"]["last_modified"].get<std::int64_t>();
    const auto before = data[i - 1]["item"]["last_modified"].get<std::int64_t>();
    EXPECT_LE(time, before);
    if (time == before) {
      EXPECT_LE(data[i]["score"].get<double>(), data[i - 1]["score"].get<double>());
    }
  }
}

TEST_F(FolderNavSearch, ClearingEmptiesTheIndexAndPrintsItsSteps) {
  open_index();
  TempTree tree;
  tree.file("a.txt");
  navigate(tree.root());
  // Shows that the entry was there, so the empty result at the end comes from the clearing.
  ASSERT_EQ(found("a").size(), 1u);
  files::test_support::Reply reply;
  const auto [out, err] = captured([&] { reply = call("clear_alt_vezo", nlohmann::json::object()); });
  EXPECT_EQ(reply.text, "null");
  // The clearing commits no segment, so nothing is merged.
  EXPECT_TRUE(out.starts_with("ALT_VEZO cleared\nALT_VEZO GC deleted ")) << out;
  EXPECT_TRUE(out.ends_with(" files\nFREE_ALT_VEZO Complete\n")) << out;
  EXPECT_EQ(err, "");
  // The reader is reloaded so that the search works on the cleared state and not on an earlier
  // snapshot.
  ASSERT_TRUE(cells.reader()->reader.reload());
  EXPECT_EQ(search("a").text, R"({"data":[],"result_type":"search"})");
}

// Uses a second registry on the same cells whose tasks are stored instead of run. The clearing is
// asked for first, but its task runs only after the navigation has filled the index, and the new
// entries must survive it.
TEST_F(FolderNavSearch, AClearingAskedBeforeANavigationLeavesItsEntries) {
  open_index();
  TempTree tree;
  tree.file("a.txt");
  std::vector<std::function<void()>> queued;
  commands::CommandRegistry deferred;
  files::bind_folder_nav_commands(deferred, cells, [&queued](std::function<void()> task) { queued.push_back(task); });
  auto answer = std::make_shared<commands::testing::Answer>();
  deferred.dispatch(commands::testing::make_request("clear_alt_vezo", nlohmann::json::object(), answer));
  navigate(tree.root());
  // Runs the stored tasks with their output captured, since only the remaining entries matter
  // here.
  captured([&] {
    for (auto& task : queued) task();
  });
  EXPECT_EQ(found("a"), std::vector<std::string>{"a.txt"});
}

// Makes the merge fail through a directory that can be told to fail, and expects the garbage
// collection line all the same.
TEST_F(FolderNavSearch, AFailedMergeStillCollectsGarbage) {
  auto dir = sorvane::create_temp_mmap_directory();
  ASSERT_TRUE(dir);
  auto faulty = std::make_unique<sorvane::testing_support::FaultyDirectory>(
      std::make_unique<sorvane::MmapDirectory>(std::move(*dir)));
  // The handle is taken before the directory is moved into the index, as it is the only way left
  // to set a fault.
  const auto faults = faulty->faults();
  ASSERT_TRUE(files::open_folder_nav_index_in(cells, std::move(faulty)));
  auto& cell = *cells.writer();
  const auto name = *cell.index->schema().get_field("name");
  // Each text gets its own commit, which leaves the two segments that the merge needs.
  for (const char* text : {"one", "two"}) {
    sorvane::DefaultDocument doc;
    doc.add_text(name, text);
    ASSERT_TRUE(cell.writer.add_document(std::move(doc)));
    ASSERT_TRUE(cell.writer.commit());
  }
  // Set after the commits so that they succeed; the first file opened for writing from here on
  // belongs to the merge.
  faults.fail_nth(sorvane::testing_support::FaultPoint::OpenWrite, 1);
  const auto [out, err] = captured([&] { files::compact_folder_nav_index_locked(cell); });
  EXPECT_TRUE(out.starts_with("Merging 2 ALT_VEZO segments\nALT_VEZO GC deleted ")) << out;
  EXPECT_TRUE(err.starts_with("ALT_VEZO_MERGE_ERR -- ")) << err;
}

}  // namespace
}  // namespace search
