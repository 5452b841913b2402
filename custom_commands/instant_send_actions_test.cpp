/*
 * Checks the action operations on real files in a temporary tree, once through the command
 * dispatcher and otherwise by direct calls. The fixture supplies an ActionFiles whose folder can
 * be switched off, whose ids are predictable and whose bundle lookups are counted. Tests plant
 * files by hand where they need content that creation would not write, then compare replies,
 * standard error and the exact bytes on disk.
 */
#include "custom_commands/instant_send_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "custom_commands/custom_commands.h"
#include "items/app_bundle.h"
#include "platform/temp_tree_test_support.h"

namespace custom_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.editor</string></dict></plist>
)";

// An actions folder, numbered ids, and the real Info.plist reading with a
// count of the bundles it read.
class InstantSendActionsTest : public ::testing::Test {
 protected:
  // The functions capture the fixture and read its members when called, so a test can change
  // have_dir_ or reset bundle_reads_ after construction and the next operation sees it.
  InstantSendActionsTest() {
    files_.dir = [this]() -> std::optional<fs::path> {
      // Stands for a folder that cannot be found, the case in which the operations get no path.
      if (!have_dir_) return std::nullopt;
      fs::create_directories(dir_);
      return dir_;
    };
    // The counter is raised before use, so the first action of each test is "act-1" and its file
    // "act-1.json".
    files_.new_id = [this] { return "act-" + std::to_string(++ids_); };
    files_.bundle_id = [this](const fs::path& bundle) {
      ++bundle_reads_;
      return items::read_bundle_info_plist(bundle);
    };
    // Going up twice from Contents/Info.plist gives the bundle folder Editor.app, which is what
    // second_act holds.
    editor_ = tree_.file("Applications/Editor.app/Contents/Info.plist", kInfoPlist).parent_path().parent_path();
  }

  // Sends one command through the registry, waits for its answer and returns the ok flag with the
  // parsed text. The text must be JSON even for a failed command, since json::parse throws
  // otherwise. The commands have to be bound first, or the dispatch expectation fails.
  std::pair<bool, json> call(const std::string& name, json args = json::object()) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    return {answer->ok, json::parse(answer->text)};
  }
  // Shortens direct creation: the type is fixed to "file", the display name is left out, and the
  // Finder flag is passed explicitly even when false.
  json create(const std::string& name, const std::string& first_act, const std::string& second_act,
              bool finder = false) {
    return create_custom_instant_send_action(files_, {name, "file", first_act, second_act, std::nullopt, finder});
  }
  // Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened reads
  // as "".
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const auto& action : load_custom_instant_send_actions(files_)["actions"]) names.push_back(action["name"]);
    return names;
  }

  // Has to be declared before dir_, whose initializer uses it; members are initialized in
  // declaration order.
  platform::testing_support::TempTree tree_;
  fs::path dir_ = tree_ / "data" / "instant-send-actions";
  fs::path editor_;
  bool have_dir_ = true;
  int ids_ = 0;
  int bundle_reads_ = 0;
  ActionFiles files_;
  commands::CommandRegistry registry_;
};

TEST_F(InstantSendActionsTest, TheCommandsAnswerThroughTheDispatcher) {
  // The registry starts empty, so this has to come before the first call().
  bind_instant_send_action_commands(registry_, files_);
  // The command takes camelCase arguments while the record uses snake_case keys. The display name
  // and the Finder flag are omitted here, which is why the record is expected to hold null and
  // false for them.
  auto created =
      call("create_custom_instant_send_action",
           {{"name", "To Editor"}, {"actionType", "file"}, {"firstAct", "open_with"}, {"secondAct", editor_.string()}});
  EXPECT_TRUE(created.first);
  EXPECT_EQ(created.second["action"]["second_act_id"], "com.example.editor");
  EXPECT_EQ(created.second["action"]["second_act_name"], nullptr);
  EXPECT_EQ(created.second["action"]["second_act_is_finder"], false);
  // The file lists its keys in byte order, pretty with a two-space indent.
  EXPECT_EQ(read(dir_ / "act-1.json"),
            "{\n  \"action_type\": \"file\",\n  \"enabled\": true,\n  \"first_act\": "
            "\"open_with\",\n  \"id\": \"act-1\",\n  \"name\": \"To Editor\",\n  \"origin\": "
            "\"user_custom\",\n  \"second_act\": \"" +
                editor_.string() +
                "\",\n  \"second_act_icon\": null,\n  \"second_act_id\": "
                "\"com.example.editor\",\n  \"second_act_is_finder\": false,\n  "
                "\"second_act_name\": null\n}");
  // Made directly, without the dispatcher, but through the same files_, so it becomes "act-2" and
  // the bound listing command finds it as the second action.
  create_custom_instant_send_action(files_, {"Text thing", "text", "copy_to", "/tmp", "tmp", false});

  EXPECT_EQ(call("load_custom_instant_send_actions").second["actions"].size(), 2u);
  auto typed = call("get_custom_instant_send_actions_for_type", {{"actionType", "text"}}).second;
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0]["name"], "Text thing");
  // A type without actions is answered with a bare empty array rather than a failure object.
  EXPECT_EQ(call("get_custom_instant_send_actions_for_type", {{"actionType", "none"}}).second, json::array());
  EXPECT_EQ(call("delete_custom_instant_send_action", {{"actionId", "act-1"}}).second, json({{"success", true}}));
  // The same id again: the first deletion removed the file, so this one finds nothing.
  EXPECT_EQ(call("delete_custom_instant_send_action", {{"actionId", "act-1"}}).second,
            json({{"success", false}, {"error", "Action not found"}}));
  EXPECT_FALSE(call("delete_custom_instant_send_action").first);  // the argument error
}

// Runs creation over a table of targets and checks both the stored identifier and how many bundles
// were read to get it.
TEST_F(InstantSendActionsTest, TheBundleIdentifierOfATarget) {
  struct Case {
    const char* first_act;
    fs::path target;
    bool finder;
    json bundle_id;
    int reads;
  };
  // The Finder case expects no read, because the flag settles the identifier. The last case sets
  // the flag on a "copy_to": the flag is stored, yet the identifier stays null because first_act
  // is tested first. The "editor.sh" target costs one read that finds nothing.
  const Case cases[] = {
      {"open_with", "/System/Library/CoreServices/Finder.app", true, "com.apple.finder", 0},
      {"open_with", editor_, false, "com.example.editor", 1},
      {"open_with", tree_ / "Applications" / "editor.sh", false, nullptr, 1},  // not an application bundle
      {"move_to", editor_, false, nullptr, 0},
      {"copy_to", editor_, true, nullptr, 0},
  };
  for (const auto& c : cases) {
    // Reset for each case, so the expected count does not depend on the cases before it.
    bundle_reads_ = 0;
    auto reply = create("A", c.first_act, c.target.string(), c.finder);
    EXPECT_EQ(reply["action"]["second_act_id"], c.bundle_id) << c.first_act << " " << c.target;
    EXPECT_EQ(reply["action"]["second_act_is_finder"], c.finder);
    EXPECT_EQ(bundle_reads_, c.reads) << c.target;
  }
}

TEST_F(InstantSendActionsTest, TheListingIsSortedByNameAsBytesAndSkipsWhatDoesNotRead) {
  // Created in the opposite order to the one expected, with a lower-case name before an upper-case
  // one, so that byte order differs from alphabetical order ignoring case.
  create("alpha", "move_to", "/a");
  create("Zeta", "move_to", "/z");
  tree_.file("data/instant-send-actions/notes.JSON", R"({"name": "upper-case extension"})");
  tree_.file("data/instant-send-actions/x.json.bak", R"({"name": "backup"})");
  // Cut off after the colon, so it reads but does not parse; it must be reported and skipped
  // without failing the listing.
  tree_.file("data/instant-send-actions/broken.json", "{\"name\":");
  tree_.file("data/instant-send-actions/bare.json", "[1]");
  ::testing::internal::CaptureStderr();
  const json listed = load_custom_instant_send_actions(files_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(listed["success"], true);
  // The three are "alpha", "Zeta" and the bare array. The two files with other extensions are
  // ignored and the broken one is dropped.
  ASSERT_EQ(listed["actions"].size(), 3u);
  EXPECT_EQ(listed["actions"][0], json::array({1}));  // no name sorts first, kept unchanged
  EXPECT_EQ(listed["actions"][1]["name"], "Zeta");
  EXPECT_EQ(listed["actions"][2]["name"], "alpha");
  // Only the beginning is compared, because the parser's own message follows the colon.
  EXPECT_TRUE(err.starts_with("Failed to parse action file " + (dir_ / "broken.json").string() + ": ")) << err;

  // Without a folder the replies differ in shape: the listing fails with an empty "actions", the
  // filter gives a plain empty array, and creation fails without "actions".
  have_dir_ = false;
  EXPECT_EQ(load_custom_instant_send_actions(files_),
            json({{"success", false}, {"error", "Could not get actions directory"}, {"actions", json::array()}}));
  EXPECT_EQ(get_custom_instant_send_actions_for_type(files_, "file"), json::array());
  EXPECT_EQ(create("A", "move_to", "/a"), json({{"success", false}, {"error", "Could not get actions directory"}}));
}

TEST_F(InstantSendActionsTest, DeletingNamesOnlyFilesOfTheFolder) {
  tree_.file("data/x.json", "{}");
  tree_.file("data/instant-send-actions/keep.json", "{}");
  // "../x" would resolve to the existing data/x.json but is refused for its slash. "missing" names
  // no file, and the empty id leads to ".json", which is not there either.
  for (const char* id : {"../x", "missing", ""}) {
    EXPECT_EQ(delete_custom_instant_send_action(files_, id), json({{"success", false}, {"error", "Action not found"}}))
        << id;
  }
  EXPECT_TRUE(fs::exists(tree_ / "data" / "x.json"));
  EXPECT_TRUE(fs::exists(dir_ / "keep.json"));
}

TEST_F(InstantSendActionsTest, TheReconciliationFillsOnlyMissingBundleIdentifiers) {
  fs::create_directories(dir_);
  // No bundle is created at this path, so the lookup finds no identifier and the one expected
  // message is printed.
  const std::string plain = (tree_ / "Applications" / "plain").string();
  // Has no second_act_id at all, and an unknown member "zz" that must survive the rewrite.
  const std::string missing_id =
      R"({"first_act": "open_with", "id": "m", "name": "M", "second_act": ")" + editor_.string() + R"(", "zz": [1]})";
  // Has an empty identifier, which counts as missing, and an old icon that must become null.
  const std::string empty_id = R"({"first_act":"open_with","second_act":")" + editor_.string() +
                               R"(","second_act_id":"","second_act_icon":"old"})";
  const std::string no_bundle = R"({"first_act":"open_with","second_act":")" + plain + R"(","second_act_id":null})";
  // Each entry stops at a different check: another first_act, an empty second_act, an identifier
  // already present, a value that is not an object, and text that does not parse.
  const std::string untouched[] = {
      R"({"first_act":"move_to","second_act":"/tmp","second_act_id":null})",
      R"({"first_act":"open_with","second_act":"","second_act_id":null})",
      R"({"first_act":"open_with","second_act":")" + editor_.string() + R"(","second_act_id":"com.other"})",
      "[\"open_with\"]",
      "{broken",
  };
  tree_.file("data/instant-send-actions/missing.json", missing_id);
  tree_.file("data/instant-send-actions/empty.json", empty_id);
  tree_.file("data/instant-send-actions/nobundle.json", no_bundle);
  for (std::size_t i = 0; i < std::size(untouched); ++i) {
    tree_.file("data/instant-send-actions/u" + std::to_string(i) + ".json", untouched[i]);
  }

  ::testing::internal::CaptureStderr();
  reconcile_instant_send_actions(files_);
  // The comparison is exact, so it also shows that the broken file is passed over without a
  // message, unlike in the listing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ISA_RECONCILE: could not get bundle ID for " + plain + "\n");

  // The two added members stand between "second_act" and "zz", since keys are written in byte
  // order.
  EXPECT_EQ(read(dir_ / "missing.json"),
            "{\n  \"first_act\": \"open_with\",\n  \"id\": \"m\",\n  \"name\": \"M\",\n  \"second_act\": \"" +
                editor_.string() +
                "\",\n  \"second_act_icon\": null,\n  \"second_act_id\": \"com.example.editor\",\n  \"zz\": [\n    "
                "1\n  ]\n}");
  EXPECT_EQ(json::parse(read(dir_ / "empty.json"))["second_act_icon"], nullptr);
  EXPECT_EQ(json::parse(read(dir_ / "empty.json"))["second_act_id"], "com.example.editor");
  EXPECT_EQ(read(dir_ / "nobundle.json"), no_bundle);
  // The untouched objects are in compact form, so a rewrite in the pretty form would change their
  // bytes and show up here.
  for (std::size_t i = 0; i < std::size(untouched); ++i) {
    EXPECT_EQ(read(dir_ / ("u" + std::to_string(i) + ".json")), untouched[i]);
  }
}

}  // namespace
}  // namespace custom_commands
