/*
 * Drives the three superlink functions against a real item index and main database in the test's
 * folder. A test inserts rows by SQL, runs the start-up pass to index them, and then checks the
 * stored documents, the printed lines, or what an edit or a launch makes of a document. Counting
 * the documents of a kind shows whether a replacement left the old one behind.
 */
#include "items/superlink_docs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "items/startup_items_test_support.h"
#include "platform/log.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::captured;
using test_support::stored;

class SuperlinkDocsTest : public test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    test_support::open_main_db(tmpdir_ / "data", db_);
  }
  // The values are pasted into the SQL as they are: one or more bracketed tuples in the column
  // order below. Columns not listed keep the table's defaults.
  void add_superlink(const std::string& values) {
    test_support::execute(db_,
                          "INSERT INTO Superlinks (id, name, description, url, usage, use_vantrel, uat, icon, "
                          "default_app) VALUES " +
                              values);
  }
  // Demands true on every run, the failing ones included, since the pass returns false only for a
  // missing set-up.
  std::pair<std::string, std::string> run_pass() {
    return captured([this] { EXPECT_TRUE(index_superlinks(db_, cells_)); });
  }

  // The pass's success line is an info line.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  ItemIndexCells cells_;
  mdb::ConnectionCell db_;
};

TEST_F(SuperlinkDocsTest, ThePassWritesOneDocumentPerNamedSuperlink) {
  // 12 and 14 try the usage floor, 13 lies above it, and 15 and 16 have no name and must be left
  // out.
  add_superlink(
      "(12, 'GitHub Search 2', 'Search code', 'https://github.com/search?q={q}', 0, 1, 1700, NULL, 'Safari'),"
      "(13, 'Seven', NULL, NULL, 7, 0, 0, 'i.png', NULL),"
      "(14, 'One', 'x', NULL, 1, 0, 0, NULL, NULL),"
      "(15, NULL, 'no name', NULL, 0, 0, 0, NULL, NULL),"
      "(16, '', 'empty name', NULL, 0, 0, 0, NULL, NULL)");
  // Parameter 3 belongs to the nameless superlink 15, so it must not turn up in a document.
  test_support::execute(db_,
                        "INSERT INTO SuperlinkParams (id, name, position, true_position, default_value, "
                        "special_param_type, required, superlink_id) VALUES "
                        "(1, 'q', 0, NULL, 'cats', NULL, 1, 12), (2, 'lang', 1, 1, NULL, 'select', 0, 12),"
                        "(3, 'other', 0, 0, '', NULL, 0, 15)");
  const auto [out, err] = run_pass();
  EXPECT_EQ(out, "Superlinks initialized successfully\n");
  EXPECT_EQ(err, "");

  EXPECT_EQ(stored(cells_, "superlink-12"), json::parse(R"({
      "abbrev": ["ghs2"], "auto_trigger": [""], "default_app": ["Safari"], "default_app_bundle": [""],
      "fallback_uri": [""], "icon": [""], "icon_source": [""], "id": ["superlink-12"], "kind": ["Superlink"],
      "match_upto_url": [""], "name": ["GitHub Search 2"], "name_raw": ["github search 2"],
      "preformatted_url": [""], "type": ["Search code"], "uat": [1700], "url": ["https://github.com/search?q={q}"],
      "usage": [2], "use_vantrel": [1], "words": ["search 2", "2"],
      "superlink_params": [[
        {"default_value": "cats", "id": 1, "name": "q", "position": 0, "required": 1,
         "special_param_type": null, "superlink_id": 12, "true_position": null},
        {"default_value": null, "id": 2, "name": "lang", "position": 1, "required": 0,
         "special_param_type": "select", "superlink_id": 12, "true_position": 1}]]
    })"));
  const json seven = stored(cells_, "superlink-13");
  EXPECT_EQ(seven["usage"], json({7}));
  EXPECT_EQ(seven["type"], json({""}));
  EXPECT_EQ(seven["icon"], json({"i.png"}));
  // A superlink without parameters still stores one value, the empty array, inside the list of
  // field values.
  EXPECT_EQ(seven["superlink_params"], json::parse("[[]]"));
  // "Seven" is a single word and so has no suffix to store.
  EXPECT_EQ(seven.count("words"), 0u);
  EXPECT_EQ(stored(cells_, "superlink-14")["usage"], json({2}));
  EXPECT_EQ(test_support::count_kind(cells_, "Superlink"), 3u);
}

TEST_F(SuperlinkDocsTest, NothingStoredStillCommitsReloadsAndSaysSo) {
  const auto [out, err] = run_pass();
  EXPECT_EQ(out, "Superlinks initialized successfully\n");
  EXPECT_EQ(test_support::count_kind(cells_, "Superlink"), 0u);
}

TEST_F(SuperlinkDocsTest, AFailedCommitIsFollowedByTheReloadAndTheSuccessLine) {
  add_superlink("(1, 'Docs', NULL, NULL, 0, 0, 0, NULL, NULL)");
  // The index's folder goes away under the writer: the commit cannot write.
  for (const auto& entry : std::filesystem::directory_iterator(index_folders())) {
    if (entry.path().filename().string().starts_with(".tmp")) std::filesystem::remove_all(entry.path());
  }
  const auto [out, err] = run_pass();
  EXPECT_NE(err.find("COMMIT_SUPERLINKS_INDEX_ERR: "), std::string::npos) << err;
  EXPECT_EQ(out, "Superlinks initialized successfully\n");
}

TEST_F(SuperlinkDocsTest, UnreadableTablesAreReportedAndNothingIsWritten) {
  // The parameters are read first, so the pass fails before it reaches the Superlinks table.
  test_support::execute(db_, "DROP TABLE SuperlinkParams");
  const auto [out, err] = run_pass();
  EXPECT_EQ(err.rfind("ADD_SUPERLINKS_INDEX_ERR (query): ", 0), 0u) << err;
  EXPECT_EQ(out, "");
}

TEST_F(SuperlinkDocsTest, AnEditReplacesTheDocumentByItsId) {
  add_superlink("(12, 'Old Name', NULL, NULL, 0, 0, 0, NULL, NULL)");
  run_pass();
  // An integer and a text id lead to the same key, so the second round replaces the document of
  // the first.
  for (const json& id : {json(12), json("12")}) {
    const json item = {{"id", id},     {"name", "New Name"}, {"type", "edited"},
                       {"usage", 9},   {"uat", 5},           {"superlink_params", json::array({{{"name", "q"}}})},
                       {"query", "ne"}};
    ASSERT_TRUE(superlink_to_doc(item, cells_));
    const json doc = stored(cells_, "superlink-12");
    EXPECT_EQ(doc["name"], json({"New Name"}));
    EXPECT_EQ(doc["name_raw"], json({"New Name"}));
    EXPECT_EQ(doc["kind"], json({""}));
    EXPECT_EQ(doc["usage"], json({9}));
    EXPECT_EQ(doc["query"], json({"ne"}));
    EXPECT_EQ(doc["superlink_params"], json::parse(R"([[{"name": "q"}]])"));
    EXPECT_EQ(doc.count("words"), 0u);
    // The item names no kind, so the document is counted under the empty one; a count of 1 shows
    // that the first round's document is gone.
    EXPECT_EQ(test_support::count_kind(cells_, ""), 1u);
  }
}

TEST_F(SuperlinkDocsTest, ALaunchRaisesTheUsageByOne) {
  add_superlink("(3, 'Maps', NULL, NULL, 4, 0, 0, NULL, NULL)");
  run_pass();
  struct Case {
    json usage;
    int64_t expected;
  };
  // A null usage here means that the member is removed. Both it and 4.5 count as 0 before the
  // raise, hence 1.
  for (const auto& c : {Case{4, 5}, Case{nullptr, 1}, Case{4.5, 1}}) {
    json item = stored(cells_, "superlink-3");
    // stored gives each field as a list of values; taking the first turns the document into the
    // flat item that the function reads.
    for (auto& [key, values] : item.items()) values = values.at(0);
    // Removed so that the kind in the new document can only come from the fallback.
    item.erase("kind");
    if (c.usage.is_null()) {
      item.erase("usage");
    } else {
      item["usage"] = c.usage;
    }
    const auto [out, err] = captured([&] { ASSERT_TRUE(superlink_usage_to_doc(item, cells_)); });
    EXPECT_NE(err.find("usage = " + std::to_string(c.expected)), std::string::npos) << err;
    const json doc = stored(cells_, "superlink-3");
    EXPECT_EQ(doc["usage"], json({c.expected}));
    EXPECT_EQ(doc["kind"], json({"Superlink"}));
    EXPECT_EQ(doc["name"], json({"Maps"}));
    EXPECT_EQ(test_support::count_kind(cells_, "Superlink"), 1u);
  }
}

TEST_F(SuperlinkDocsTest, ALaunchWithoutATextIdChangesNothing) {
  add_superlink("(3, 'Maps', NULL, NULL, 4, 0, 0, NULL, NULL)");
  run_pass();
  // No id, an id that is an integer, and an item that is not an object.
  for (const json& item : {json({{"name", "Maps"}}), json({{"id", 3}}), json("superlink-3")}) {
    auto done = superlink_usage_to_doc(item, cells_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Missing 'id' field in Superlink item");
  }
  // The refused calls return before their own reload, so the reader is reloaded here before the
  // check.
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(stored(cells_, "superlink-3")["usage"], json({4}));
}

}  // namespace
}  // namespace items
