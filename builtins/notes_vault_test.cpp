#include "builtins/notes_vault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "builtins/activate.h"
#include "builtins/builtins.h"
#include "clipboard/clipboard.h"
#include "commands/test_request.h"
#include "commands/test_services.h"
#include "platform/temp_tree_test_support.h"

namespace builtins {
namespace {

namespace fs = std::filesystem;
using commands::testing::Answer;
using nlohmann::json;

void set_mtime(const fs::path& path, long seconds) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds(seconds)}));
}

json read_json(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A vault in a temporary folder, the settings record naming it, and the four
// commands bound in a registry of the test's own; settings.json lies in a
// folder beside the vault.
struct NotesVault : ::testing::Test {
  platform::testing_support::TempTree tree;
  fs::path vault = tree.dir("vault");
  fs::path settings_file = tree.dir("data") / "settings.json";
  application_settings::SettingsCell cell;
  std::ostringstream out;
  std::vector<std::pair<std::string, std::string>> apple_updates;
  commands::CommandRegistry registry;

  void SetUp() override {
    application_settings::ApplicationSettings record;
    record.vault = vault.string();
    record.currentFile = "before";
    record.ephemeralNoteActive = true;
    cell.set(std::move(record));
    bind_notes_vault_commands(
        registry,
        {.settings = &cell,
         .settings_path = [this]() -> sorvane::Result<fs::path> { return settings_file; },
         .update_apple_note = [this](std::string id, std::string body) { apple_updates.emplace_back(id, body); },
         .out = &out});
  }

  json call(const std::string& name, json args = json::object()) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << answer->text;
    return answer->value();
  }

  std::vector<std::string> listed_titles() {
    auto reply = call("load_notes_vault");
    EXPECT_EQ(reply["success"], true) << reply.dump();
    std::vector<std::string> titles;
    for (const auto& note : reply["file_list"]) titles.push_back(note["title"]);
    return titles;
  }
};

TEST_F(NotesVault, ListsTheNoteFilesTheWalkReachesNewestFirst) {
  const fs::path note = tree.file("vault/a.md", "alpha");
  set_mtime(note, 5000);
  set_mtime(tree.file("vault/b.txt"), 4000);
  for (const char* other : {"c.MD", "d.markdown", "e.txt.bak", "md", ".hidden.md", ".folder/f.md", "notes.md/"}) {
    std::string name(other);
    if (name.ends_with('/')) {
      tree.dir("vault/" + name);
    } else {
      set_mtime(tree.file("vault/" + name), 9000);
    }
  }
  // The vault is a git work tree, so its .gitignore counts; .ignore counts anywhere.
  tree.dir("vault/.git");
  tree.file("vault/.gitignore", "private/\n");
  tree.file("vault/.ignore", "*.draft.md\n");
  set_mtime(tree.file("vault/private/g.md"), 9000);
  set_mtime(tree.file("vault/h.draft.md"), 9000);
  // Links are not followed, to folders or to files.
  tree.file("outside/i.md");
  fs::create_directory_symlink(tree / "outside", vault / "linked");
  fs::create_symlink(note, vault / "link.md");
  // Depth 10 is the deepest listed; equal times keep the walk's order.
  std::string folder = "vault";
  for (int level = 1; level <= 10; ++level) {
    folder += "/" + std::to_string(level);
    if (level == 9) set_mtime(tree.file(folder + "/depth.10.md"), 3000);
    if (level == 10) set_mtime(tree.file(folder + "/depth11.md"), 9000);
  }
  set_mtime(tree.file("vault/2same.md"), 3000);
  set_mtime(tree.file("vault/3same.txt"), 3000);
  set_mtime(tree.file("vault/9old.md"), 1000);

  auto reply = call("load_notes_vault");
  ASSERT_EQ(reply["success"], true) << reply.dump();
  std::vector<std::string> titles;
  for (const auto& n : reply["file_list"]) titles.push_back(n["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "depth.10", "2same", "3same", "9old"}));
  EXPECT_EQ(reply["file_list"][0], (json{{"id", nullptr},
                                         {"title", "a"},
                                         {"path", note.string()},
                                         {"folder_name", nullptr},
                                         {"preview", nullptr},
                                         {"content", nullptr},
                                         {"creation_date", 5000},
                                         {"last_modified", 5000}}));

  // Opening the oldest note brings it to the top.
  auto opened = call("open_note", {{"notePath", (vault / "9old.md").string()}});
  EXPECT_EQ(opened["success"], true) << opened.dump();
  EXPECT_EQ(listed_titles().front(), "9old");
}

TEST_F(NotesVault, AVaultThatCannotBeWalkedFailsTheWholeListing) {
  auto reply_for = [this](const std::string& folder) {
    (*cell.write())->vault = folder;
    return call("load_notes_vault");
  };
  for (const std::string& folder : {(tree / "missing").string(), std::string()}) {
    auto reply = reply_for(folder);
    EXPECT_EQ(reply["success"], false);
    EXPECT_TRUE(reply["message"].get<std::string>().starts_with("Could not read directory entry: ")) << reply;
  }
  // A folder inside it that cannot be read ends the listing too, without a
  // partial list (root reads every folder, so not then).
  tree.file("vault/a.md");
  const auto locked = tree.dir("vault/locked");
  fs::permissions(locked, fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(reply_for(vault.string()),
              (json{{"success", false},
                    {"message", "Could not read directory entry: " + locked.string() + ": Permission denied"}}));
  }
  fs::permissions(locked, fs::perms::owner_all);
  // An ignore file with a bad line is no walking error: its good lines apply.
  tree.file("vault/.ignore", "a.md\n[bad\n");
  tree.file("vault/b.md");
  EXPECT_EQ(reply_for(vault.string())["file_list"].size(), 1u);
}

TEST_F(NotesVault, EachMoveOfTheOpenNoteIsInSettingsJsonBeforeTheReply) {
  const fs::path bad_utf8 = tree.file("vault/bytes.txt", "ok \xff\xfe");
  struct Case {
    std::string command;
    json args;
    json reply;           // the whole reply, or the error message alone
    std::string current;  // settings.json's currentFile afterwards
    bool ephemeral;       // settings.json's ephemeralNoteActive afterwards
    std::string printed;  // the start of what went to standard output
  };
  const std::string fresh = (vault / "fresh.md").string();
  const std::string nowhere = (vault / "missing" / "x.md").string();
  const std::vector<Case> cases = {
      {"create_note", {{"newNotePath", fresh}, {"fileContent", "# Fresh\n"}}, {{"success", true}}, fresh, false, ""},
      {"create_ephemeral_note", json::object(), {{"success", true}}, "", true, ""},
      {"open_note",
       {{"notePath", fresh}},
       {{"success", true}, {"path", fresh}, {"fileContent", "# Fresh\n"}},
       fresh,
       false,
       ""},
      // Settings first: the file write fails after settings.json names it.
      {"create_note",
       {{"newNotePath", nowhere}, {"fileContent", "x"}},
       "Failed to save file",
       nowhere,
       false,
       "SAVE_NOTE_ERR -- "},
      // Bytes that are not UTF-8 open as an empty note.
      {"open_note",
       {{"notePath", bad_utf8.string()}},
       {{"success", true}, {"path", bad_utf8.string()}, {"fileContent", ""}},
       bad_utf8.string(),
       false,
       ""},
      // Failures before the settings change leave settings.json as it was.
      {"open_note", {{"notePath", nowhere}}, "Could not open note", bad_utf8.string(), false, "OPEN_NOTE_ERR_B -- "},
      {"open_note",
       {{"notePath", vault.string()}},
       "Could not open note",
       bad_utf8.string(),
       false,
       "OPEN_NOTE_ERR_B -- Is a directory"},
      {"open_note",
       {{"notePath", "x-coredata://ICNote/p1"}},
       "Could not find Apple Note",
       bad_utf8.string(),
       false,
       ""},
      {"create_note",
       {{"newNotePath", "x-coredata://"}, {"fileContent", "body"}},
       {{"success", true}},
       bad_utf8.string(),
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    out.str("");
    auto reply = call(c.command, c.args);
    if (c.reply.is_string()) {
      EXPECT_EQ(reply, (json{{"success", false}, {"message", c.reply}}));
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    const auto saved = read_json(settings_file);
    EXPECT_EQ(saved["currentFile"], c.current);
    EXPECT_EQ(saved["ephemeralNoteActive"], c.ephemeral);
    EXPECT_TRUE(out.str().starts_with(c.printed)) << out.str();
    if (c.printed.empty()) {
      EXPECT_EQ(out.str(), "");
    }
  }
  EXPECT_EQ(read_text(fresh), "# Fresh\n");
  EXPECT_FALSE(fs::exists(vault / "missing"));
  // The Apple Note id went to the update, with the text as its body.
  EXPECT_EQ(apple_updates, (std::vector<std::pair<std::string, std::string>>{{"x-coredata://", "body"}}));
  EXPECT_FALSE(is_apple_note_id("x-coredata:/"));
}

TEST_F(NotesVault, ASettingsFileThatCannotBeWrittenStopsTheNoteWrite) {
  settings_file = tree / "no-such-folder" / "settings.json";
  const std::string path = (vault / "kept.md").string();
  auto reply = call("create_note", {{"newNotePath", path}, {"fileContent", "text"}});
  EXPECT_EQ(reply["success"], false);
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with("Failed to write settings file: ")) << reply;
  EXPECT_FALSE(fs::exists(path));
  // The record in memory keeps the new open note.
  EXPECT_EQ((*cell.read())->currentFile, path);

  auto answer = std::make_shared<Answer>();
  registry.dispatch(commands::testing::make_request("open_note", json::object(), answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_FALSE(answer->ok) << "a missing notePath is rejected";
}

TEST(NotesVaultInstall, TheProgramsDispatcherAnswersTheNotesCommands) {
  commands::testing::TestServices test;
  test.services.state.make<clipboard::ClipboardState>();
  install_builtins(test.services);
  // The process's settings were never stored here, so the vault is the
  // empty path: a real answer, not a stand-in.
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(test.registry.dispatch(commands::testing::make_request("load_notes_vault", json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->value()["message"].get<std::string>().starts_with("Could not read directory entry: "))
      << answer->text;
}

}  // namespace
}  // namespace builtins
