/*
 * Drives the note commands through a registry, as a page request would, and compares the answers
 * as text or parsed JSON. The real sqlite3 program runs over fixture stores written below a
 * temporary HOME, so it must be on the PATH. In the fixture the opener is replaced by one that
 * records its target and fails, which lets a test count the requests for the settings pane. Each
 * test writes its store before calling, or leaves it out to see the failure path.
 */
#include "items/apple_notes_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "commands/test_request.h"
#include "items/apple_notes.h"
#include "items/notes_store_test_support.h"
#include "mdb/main_db.h"
#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::FixtureNote;
using test_support::fixture_note_id;

// The three commands bound into a registry of the test's own, HOME pointing
// at a temporary folder, the hidden notes in a real vantrel.db.
class AppleNotesCommandsTest : public ::testing::Test {
 protected:
  // The handlers receive the address of main_db_ and a lambda holding this, so both must stay in
  // place while the registry is used.
  void SetUp() override {
    auto db = mdb::init_main_db(tree_ / "data");
    ASSERT_TRUE(db) << db.error();
    main_db_.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    bind_apple_notes_commands(registry_, {.main_db = &main_db_, .open = [this](std::string_view target) {
                                            opened_.emplace_back(target);
                                            return sorvane::Result<void>(sorvane::err("refused"));
                                          }});
  }

  // Gives the answer's ok flag and its raw text. The flag tells whether the command itself was
  // answered; a "success": false inside the text still comes with ok true.
  std::pair<bool, std::string> call(const std::string& name, json payload = json::object()) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->text};
  }
  json notes() {
    auto [ok, text] = call("load_all_apple_notes");
    EXPECT_TRUE(ok);
    return json::parse(text);
  }
  fs::path store_path() const { return notes_store_path(tree_ / "home"); }
  // A failed assertion here leaves this helper alone; the calling test goes on.
  void hide(const std::string& id) { ASSERT_TRUE(test_support::hide_note(main_db_, id)); }

  // The order of the members matters: home_ builds its value from tree_, and registry_ is
  // destroyed before the main_db_ its handlers point to.
  platform::testing_support::TempTree tree_;
  platform::testing_support::ScopedEnv home_{"HOME", (tree_ / "home").c_str()};
  mdb::ConnectionCell main_db_;
  commands::CommandRegistry registry_;
  std::vector<std::string> opened_;
};

// Of six notes two come back. Binned lies in the deleted folder, Locked and Going are left out by
// their last two values, and the sixth has no title. Loose shows the fallbacks: no folder gives
// "Notes", no creation time gives 0 and an empty snippet gives null. The text comparison relies on
// the JSON library sorting object keys by name.
TEST_F(AppleNotesCommandsTest, TheRecordsOfTheStore) {
  ASSERT_TRUE(test_support::write_notes_store(store_path(), {{100, "Work"}, {101, "Recently Deleted"}},
                                              {
                                                  {1, "Plan", "Pack", 100, 1709285400, 1714558830},
                                                  {2, "Loose", "", std::nullopt, std::nullopt, 1714000000},
                                                  {3, "Binned", "x", 101, 1, 1714000001},
                                                  {4, "Locked", "x", std::nullopt, 1, 1714000002, 1, 0},
                                                  {5, "Going", "x", std::nullopt, 1, 1714000003, 0, 1},
                                                  {6, std::nullopt, "x", std::nullopt, 1, 1714000004},
                                              }));
  EXPECT_EQ(call("load_all_apple_notes"),
            std::make_pair(true, R"({"file_list":[)"
                                 R"({"content":null,"creation_date":1709285400,"folder_name":"Work","id":")" +
                                     fixture_note_id(1) +
                                     R"(","last_modified":1714558830,"path":null,"preview":"Pack","title":"Plan"},)"
                                     R"({"content":null,"creation_date":0,"folder_name":"Notes","id":")" +
                                     fixture_note_id(2) +
                                     R"(","last_modified":1714000000,"path":null,"preview":null,"title":"Loose"}],)"
                                     R"("success":true})"));
}

TEST_F(AppleNotesCommandsTest, TheNewestNotesUpToTheLimit) {
  std::vector<FixtureNote> many;
  // Note n is modified at 1e9 + n, so 5501 is the newest and comes first, while note 1 is the one
  // the limit of 5500 cuts off.
  for (int key = 1; key <= 5501; ++key) many.push_back({key, "Note " + std::to_string(key), "s", 9000, 1, 1e9 + key});
  ASSERT_TRUE(test_support::write_notes_store(store_path(), {{9000, "Work"}}, many));
  auto list = notes()["file_list"];
  ASSERT_EQ(list.size(), 5500u);
  EXPECT_EQ(list.front()["title"], "Note 5501");
  EXPECT_EQ(list.back()["title"], "Note 2");
  // Hidden notes are removed after the query has applied its limit, so note 1 does not move up
  // into the free place: 5500 - 1 = 5499.
  hide(fixture_note_id(4000));
  list = notes()["file_list"];
  EXPECT_EQ(list.size(), 5499u);
  for (const auto& note : list) EXPECT_NE(note["id"], fixture_note_id(4000));
}

TEST_F(AppleNotesCommandsTest, AStoreThatCannotBeReadGivesNoNotes) {
  fs::create_directories(store_path().parent_path());
  // Here sqlite3 starts but cannot read the file, while further down the file is missing; both
  // must give the same answer as a store without notes.
  std::ofstream(store_path()) << "not a database";
  EXPECT_EQ(call("load_all_apple_notes"), std::make_pair(true, std::string(R"({"file_list":[],"success":true})")));
  fs::remove(store_path());
  EXPECT_EQ(call("load_all_apple_notes"), std::make_pair(true, std::string(R"({"file_list":[],"success":true})")));
  // "-readonly": the missing store was not created by the query.
  EXPECT_FALSE(fs::exists(store_path()));
}

TEST_F(AppleNotesCommandsTest, PermissionIsAReadableStore) {
  // A store without folders or notes still counts as readable, because the check looks at the exit
  // status.
  ASSERT_TRUE(test_support::write_notes_store(store_path(), {}, {}));
  EXPECT_EQ(call("request_apple_notes_permission"), std::make_pair(true, std::string("true")));
  EXPECT_THAT(opened_, IsEmpty());

  // A missing store in an existing folder: refused, the pane asked for and
  // no file made.
  fs::remove(store_path());
  EXPECT_EQ(call("request_apple_notes_permission"), std::make_pair(true, std::string("false")));
  EXPECT_THAT(opened_, ElementsAre(std::string(kFullDiskAccessPane)));
  EXPECT_FALSE(fs::exists(store_path()));
  {
    // Without HOME no query is run and the pane is asked for straight away, which makes the second
    // entry in opened_. The inner block gives HOME back afterwards.
    platform::testing_support::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(call("request_apple_notes_permission"), std::make_pair(true, std::string("false")));
  }
  EXPECT_EQ(opened_.size(), 2u);
}

// Uses the program's real opener instead of the recording one. The command ignores this result, so
// its answer is false whether or not the pane opens.
TEST(AppleNotesPane, RefusedByTheProgramsOpener) {
  EXPECT_FALSE(program_apple_notes_commands().open(kFullDiskAccessPane));
}

// A well-formed id is answered with ok true and a failure message inside. Without noteId the
// arguments are refused before the handler runs, so ok is false and the text is a JSON string
// naming the missing key.
TEST_F(AppleNotesCommandsTest, OneNoteIsNeverFound) {
  EXPECT_EQ(call("load_one_apple_note", {{"noteId", fixture_note_id(1)}}),
            std::make_pair(true, std::string(R"({"message":"Failed to find Note in Apple Notes","success":false})")));
  EXPECT_EQ(call("load_one_apple_note"),
            std::make_pair(false, std::string(R"("invalid args `noteId` for command `load_one_apple_note`: )"
                                              R"(command load_one_apple_note missing required key noteId")")));
}

}  // namespace
}  // namespace items
