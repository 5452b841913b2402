/*
 * Drives the search mod commands through a command registry and checks both their answers and the
 * files they leave behind. The fixture supplies a folder inside a temporary tree and a clock that
 * moves on at every reading, so stamps can be compared exactly. Tests that go through commands
 * bind them first, while the load tests also call the folder functions directly to set up states
 * that the commands alone would not produce.
 */
#include "custom_commands/search_mod_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "custom_commands/custom_commands.h"
#include "platform/temp_tree_test_support.h"

namespace custom_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own registry, folder and clock. The registry starts without the search mod
// commands, so a test calls bind_search_mod_commands before it uses call() or create().
class SearchModCommandsTest : public ::testing::Test {
 protected:
  SearchModCommandsTest() {
    folder_.dir = [this] { return dir_; };
    // The first stamp is 1001, the next 1002 and so on. Two manifest writes thus never share a
    // stamp, which the strict comparisons below depend on.
    folder_.now = [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(++clock_ms_)); };
  }

  // The answer of a command: ok flag and text.
  std::pair<bool, std::string> call(const std::string& name, json args = json::object()) {
    // Shared between this function and the request, so it stays alive on both sides until the
    // answer has come; wait() comes before its fields are read.
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->text};
  }
  // Parses the file afresh on each call, so it shows what is on disk now and not what a command
  // reported.
  json manifest() const {
    std::ifstream in(dir_ / "manifest.json");
    return json::parse(in);
  }
  static std::string read(const fs::path& path) {
    // Binary mode, so that the comparison covers the exact bytes.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  json create(const std::string& name) {
    // The command takes "loadingMessage" while the record in the file is keyed "loading_message".
    auto [ok, text] = call("create_search_mod",
                           {{"name", name}, {"pattern", "p"}, {"command", "c"}, {"loadingMessage", "Processing..."}});
    EXPECT_TRUE(ok) << text;
    return json::parse(text);
  }

  platform::testing_support::TempTree tree_;
  // Initialised from tree_, so it has to be declared after it. The fixture does not make this
  // folder; the first save does.
  fs::path dir_ = tree_ / "data" / "search-mods";
  std::uint64_t clock_ms_ = 1000;
  SearchModFolder folder_;
  commands::CommandRegistry registry_;
};

TEST_F(SearchModCommandsTest, TheCommandsAnswerThroughTheDispatcher) {
  const char* const names[] = {"create_search_mod", "update_search_mod", "delete_search_mod", "reorder_search_mods",
                               "get_all_search_mods"};
  for (const char* name : names) EXPECT_FALSE(registry_.bound(name)) << name;
  bind_search_mod_commands(registry_, folder_);
  for (const char* name : names) EXPECT_TRUE(registry_.bound(name)) << name;

  // No folder exists yet: the manifest reads as empty, and the answer is an empty array rather
  // than a failure.
  EXPECT_EQ(call("get_all_search_mods"), std::make_pair(true, std::string("[]")));
  const json first = create("First");
  const json second = create("Second");
  // A shared id would make the second save overwrite the first mod's file. ASSERT stops the test
  // here, since the rest addresses the mods by id.
  ASSERT_NE(first["id"], second["id"]);
  EXPECT_EQ(manifest()["order"], json({first["id"], second["id"]}));
  // The second id is not spelled out in the expected text below, so both sides are cut to their
  // first 120 characters.
  const std::string id = first["id"];
  // The reply and the file keep the record's key order.
  EXPECT_EQ(call("get_all_search_mods").second.substr(0, 120),
            (R"([{"id":")" + id + R"(","name":"First","pattern":"p","command":"c","enabled":true,)" +
             R"("loading_message":"Processing..."},{"id":")")
                .substr(0, 120));
  // The file is indented by two spaces, while the reply above holds the same record in compact
  // form.
  EXPECT_EQ(read(dir_ / (id + ".json")), "{\n  \"id\": \"" + id +
                                             "\",\n  \"name\": \"First\",\n  \"pattern\": \"p\",\n  \"command\": \"c\","
                                             "\n  \"enabled\": true,\n  \"loading_message\": \"Processing...\"\n}");

  // A command without a result answers with the JSON text null.
  EXPECT_EQ(call("update_search_mod", {{"id", id},
                                       {"name", "One"},
                                       {"pattern", "q"},
                                       {"command", "d"},
                                       {"enabled", false},
                                       {"loadingMessage", ""}}),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(read_search_mod(folder_, id)->enabled, false);
  EXPECT_EQ(call("reorder_search_mods", {{"orderedIds", {second["id"], id}}}),
            std::make_pair(true, std::string("null")));
  // After the reorder the updated mod stands second, so index 1 shows both the new order and the
  // new name.
  EXPECT_EQ(json::parse(call("get_all_search_mods").second)[1]["name"], "One");
  EXPECT_EQ(call("delete_search_mod", {{"id", id}}), std::make_pair(true, std::string("null")));
  EXPECT_FALSE(fs::exists(dir_ / (id + ".json")));
  EXPECT_EQ(manifest()["order"], json({second["id"]}));

  // Only the id is passed, and the error names the first key missing after it.
  EXPECT_EQ(call("update_search_mod", {{"id", id}}).second,
            "\"invalid args `name` for command `update_search_mod`: command update_search_mod missing required key "
            "name\"");
}

TEST_F(SearchModCommandsTest, IdsThatAreNoPlainModFileAreRefused) {
  bind_search_mod_commands(registry_, folder_);
  create("Keep");
  // Kept as raw bytes: even a write of the same order would change the stamp and so show up in the
  // comparison at the end.
  const std::string manifest_before = read(dir_ / "manifest.json");
  // Update is refused in save_search_mod and delete at its own path check, both before the
  // manifest is touched.
  for (const char* id : {"manifest", "", ".", "..", "../escape", "a/b"}) {
    EXPECT_EQ(
        call(
            "update_search_mod",
            {{"id", id}, {"name", "n"}, {"pattern", "p"}, {"command", "c"}, {"enabled", true}, {"loadingMessage", ""}}),
        std::make_pair(false, std::string("\"Failed to save search mod\"")))
        << id;
    EXPECT_EQ(call("delete_search_mod", {{"id", id}}),
              std::make_pair(false, std::string("\"Failed to delete search mod file\"")))
        << id;
  }
  EXPECT_EQ(read(dir_ / "manifest.json"), manifest_before);
  // This is where "../escape" would land if it were joined to the folder unchecked.
  EXPECT_FALSE(fs::exists(tree_ / "data" / "escape.json"));
}

TEST_F(SearchModCommandsTest, TheOrderChangesOnlyWhereTheCommandsSay) {
  bind_search_mod_commands(registry_, folder_);
  const std::string a = create("A")["id"], b = create("B")["id"];

  // Deleting removes every occurrence; deleting twice is harmless.
  ASSERT_TRUE(reorder_search_mods_impl(folder_, {a, b, a}));
  EXPECT_EQ(call("delete_search_mod", {{"id", a}}).first, true);
  EXPECT_EQ(manifest()["order"], json({b}));
  // The file is gone by now, and fs::remove reports a missing file through its return value, not
  // through the error code.
  EXPECT_EQ(call("delete_search_mod", {{"id", a}}).first, true);

  // Updating an id outside the order saves it and leaves the order alone,
  // with a new uat; the listing does not show it.
  const auto uat = manifest()["uat"].get<std::uint64_t>();
  EXPECT_EQ(call("update_search_mod", {{"id", "outside"},
                                       {"name", "n"},
                                       {"pattern", "p"},
                                       {"command", "c"},
                                       {"enabled", true},
                                       {"loadingMessage", ""}})
                .first,
            true);
  EXPECT_TRUE(fs::exists(dir_ / "outside.json"));
  EXPECT_EQ(manifest()["order"], json({b}));
  EXPECT_GT(manifest()["uat"].get<std::uint64_t>(), uat);
  // The one mod listed is b: outside.json is on disk, but the listing follows the order and not
  // the folder.
  EXPECT_EQ(json::parse(call("get_all_search_mods").second).size(), 1u);
}

TEST_F(SearchModCommandsTest, AnUnwritableManifestKeepsTheModFile) {
  bind_search_mod_commands(registry_, folder_);
  // Reading the manifest from a folder gives an empty order and writing it fails, while the mod
  // files beside it can still be saved.
  fs::create_directories(dir_ / "manifest.json");  // a folder where the file should be
  auto [ok, text] =
      call("create_search_mod", {{"name", "n"}, {"pattern", "p"}, {"command", "c"}, {"loadingMessage", ""}});
  EXPECT_EQ(std::make_pair(ok, text), std::make_pair(false, std::string("\"Failed to update manifest\"")));
  // The listing skips manifest.json by name, even though it is a folder here, so the one entry is
  // the new mod.
  EXPECT_EQ(list_search_mod_files(dir_)->size(), 1u);  // the mod file stays
  EXPECT_EQ(call("reorder_search_mods", {{"orderedIds", json::array()}}),
            std::make_pair(false, std::string("\"Failed to save manifest\"")));

  // A file where the folder should be: nothing can be saved.
  fs::remove_all(dir_);
  // The temporary stream creates the file and closes it at the end of the statement.
  // create_directories then reports an error, and the command fails before any mod file is
  // written.
  std::ofstream(dir_) << "";
  EXPECT_EQ(call("create_search_mod", {{"name", "n"}, {"pattern", "p"}, {"command", "c"}, {"loadingMessage", ""}}),
            std::make_pair(false, std::string("\"Failed to save search mod\"")));
}

TEST_F(SearchModCommandsTest, AFileDroppedInIsListedOnlyAfterALoad) {
  bind_search_mod_commands(registry_, folder_);
  create("Listed");
  // Saves the file without touching the manifest, just as if it had been copied into the folder by
  // hand.
  ASSERT_TRUE(save_search_mod(folder_, {"late", "Late", "p", "c", true, ""}));
  EXPECT_EQ(json::parse(call("get_all_search_mods").second).size(), 1u);
  // The unlisted file changes the order, so the load goes ahead and writes the manifest without
  // asking for the loaded stamp.
  auto load = search_mods_to_load(folder_, [] { return std::uint64_t{0}; });
  ASSERT_TRUE(load);
  // Ids missing from the order are appended, so the new mod comes last.
  EXPECT_EQ(load->mods.back().id, "late");
  EXPECT_EQ(json::parse(call("get_all_search_mods").second).size(), 2u);
}

TEST_F(SearchModCommandsTest, ALoadKeepsTheUatOfTheOrderItRead) {
  ASSERT_TRUE(save_search_mod(folder_, {"a", "A", "p", "c", true, ""}));
  // The order matches the folder, so the load below writes nothing itself and does ask for the
  // loaded stamp.
  ASSERT_TRUE(write_search_mods_manifest(folder_, {"a"}));
  const auto read_uat = manifest()["uat"].get<std::uint64_t>();
  // A command writes the manifest while the load is under way.
  auto load = search_mods_to_load(folder_, [&] {
    EXPECT_TRUE(reorder_search_mods_impl(folder_, {"a"}));
    return std::uint64_t{0};
  });
  ASSERT_TRUE(load);
  EXPECT_EQ(load->uat, read_uat);
  EXPECT_GT(manifest()["uat"].get<std::uint64_t>(), load->uat);  // so the next load reloads
  // With the loaded stamp equal to the manifest's and the order unchanged, there is nothing to
  // load.
  EXPECT_FALSE(search_mods_to_load(folder_, [&] { return manifest()["uat"].get<std::uint64_t>(); }));
}

TEST_F(SearchModCommandsTest, UnreadableModFilesAreSkipped) {
  bind_search_mod_commands(registry_, folder_);
  auto& tree = tree_;
  // Only this file is a valid record, its extra key being ignored. The next ones lack
  // loading_message, have a string for enabled, or are not JSON at all.
  tree.file("data/search-mods/full.json",
            R"({"id":"full","name":"n","pattern":"p","command":"c","enabled":true,"loading_message":"","extra":1})");
  tree.file("data/search-mods/short.json", R"({"id":"short","name":"n","pattern":"p","command":"c","enabled":true})");
  tree.file("data/search-mods/typed.json",
            R"({"id":"typed","name":"n","pattern":"p","command":"c","enabled":"yes","loading_message":""})");
  tree.file("data/search-mods/broken.json", "{");
  tree.file("data/search-mods/other.JSON", "{}");
  // All five are put in the order, since the listing would pass over unlisted files anyway and the
  // test would prove nothing about their content.
  ASSERT_TRUE(reorder_search_mods_impl(folder_, {"full", "short", "typed", "broken", "other"}));
  const json listed = json::parse(call("get_all_search_mods").second);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "full");
  auto files = *list_search_mod_files(dir_);
  // Directory iteration has no fixed order, so the ids are sorted before comparing. The unreadable
  // files appear too, because the listing does not open them, whereas other.JSON fails on its
  // extension.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"broken", "full", "short", "typed"}));
}

}  // namespace
}  // namespace custom_commands
