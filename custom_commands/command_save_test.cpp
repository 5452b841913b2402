/*
 * Runs create, update and delete on real folders and pictures below a temporary directory, then
 * compares the reply, the printed lines, the files, the index and the log of realm calls. New ids
 * count up from cmd-1 within a test and refused forms take none, so the order of successful
 * creates decides which folder later checks name. The index handles start empty and one test
 * publishes them; elsewhere an update answers "index not updated".
 */
#include "custom_commands/command_save.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "custom_commands/custom_commands_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/image_test_support.h"
#include "sorvane-common/base64.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The whole reply is compared with this, so an extra member would fail a test as well as a wrong
// message.
json fail(const std::string& message) { return {{"message", message}, {"success", false}}; }

class CommandSaveTest : public test_support::CommandsTest {
 protected:
  json create(const json& form) {
    return captured([&] { return create_custom_command_impl(form, context_); });
  }
  json update(const json& form) {
    return captured([&] { return update_custom_command_impl(form, context_); });
  }
  json remove(const std::string& id) {
    return captured([&] { return delete_custom_command_impl(id, context_); });
  }
  // The reply, with what the call printed kept in out_ and err_.
  template <class F>
  json captured(F&& call) {
    json reply;
    // Both strings are replaced by each call, so a check on out_ or err_ concerns the latest call
    // alone.
    std::tie(out_, err_) = items::test_support::captured([&] { reply = call(); });
    return reply;
  }
  // Reads the record back from disk, so the checks see what was saved and not what the reply
  // claims.
  json stored(const std::string& id) { return json::parse(read(dir_ / id / "command.json")); }
  // Counts through the shared reader, so it sees a change only once the reader has been reloaded.
  // The text must be in the form the index holds: "deploy" finds "Deploy Site".
  std::uint32_t count(sorvane::Field field, const std::string& text) {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic)
                 .count(*cells_.search_reader()->reader.searcher());
    // A failed search gives a number no check expects, so it cannot pass for "no documents".
    return n ? *n : 9999;
  }
  std::string picture(const std::string& name, int width, int height) {
    const fs::path path = tmpdir_ / "pictures" / name;
    fs::create_directories(path.parent_path());
    // The contents are PNG whatever the name says. The unnamed stream closes at the end of the
    // statement, so the file is complete when its path is returned.
    std::ofstream(path, std::ios::binary) << platform::test_support::solid_picture(width, height, 0xff0000ff, "png");
    return path.string();
  }
  static std::pair<int, int> size_of(const fs::path& path) {
    int w = 0, h = 0;
    // For a file that is not an image the sizes stay 0 by 0, so a size check fails instead of
    // reading unset values.
    gdk_pixbuf_get_file_info(path.c_str(), &w, &h);
    return {w, h};
  }

  std::string out_, err_;
};

TEST_F(CommandSaveTest, CreatesTheCommandAsTheGoldenFile) {
  // The spaces around the name and the program must be gone from the record, and the script path
  // must be ignored in shell mode without being looked up.
  const json reply = create(
      {{"name", "  Deploy  "},
       {"execution",
        {{"mode", "shell"}, {"program", " /bin/zsh "}, {"shell", "echo {a} \"{b}\""}, {"script_path", "/ignored"}}}});
  EXPECT_EQ(reply, json({{"id", "cmd-1"}, {"message", "Command created"}, {"success", true}}));
  // Compares the raw text, so the key order, the layout and both time stamps are covered too.
  EXPECT_EQ(read(dir_ / "cmd-1" / "command.json"), read("testdata/created_command.json"));
  EXPECT_TRUE(fs::is_directory(dir_ / "cmd-1" / "history"));
  EXPECT_EQ(out_, "[vantrel]: created custom command 'Deploy' (cmd-1)\n");
  // Before start-up has filled the index handles nothing is indexed.
  EXPECT_EQ(realm_calls(), std::vector<std::string>{});
}

TEST_F(CommandSaveTest, RefusesFormsItCannotSave) {
  const fs::path script = tmpdir_ / "s.py";
  // The script has to exist, or the last row would stop at "Script file does not exist" before its
  // parameters are counted.
  std::ofstream(script) << "print(1)";
  struct Case {
    json form;
    std::string message;
  };
  // The rows follow the order of the checks in create: each form passes the earlier ones and fails
  // at the one named.
  const Case cases[] = {
      {json::array(), "Command name is required"},
      {{{"name", " "}}, "Command name is required"},
      {{{"name", "N"}}, "Execution config is required"},
      {{{"name", "N"}, {"execution", "sh"}}, "Program is required"},
      {{{"name", "N"}, {"execution", {{"program", "py"}}}}, "Script file path is required"},
      {{{"name", "N"}, {"execution", {{"program", "py"}, {"script_path", "/no/such/file"}}}},
       "Script file does not exist"},
      {{{"name", "N"}, {"execution", {{"program", "sh"}, {"mode", "Shell"}}}}, "Invalid command type"},
      {{{"name", "N"}, {"execution", {{"program", "sh"}, {"mode", "shell"}, {"shell", "{a}{b}{c}{d}"}}}},
       "Only up to 3 parameters are allowed"},
      {{{"name", "N"},
        {"execution", {{"program", "py"}, {"script_path", script.string()}, {"template", "{a} {b} { c? } {d:1}"}}}},
       "Only up to 3 parameters are allowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(create(c.form), fail(c.message)) << c.form;
  // The folder of the first id does not exist after all the refusals, so the checks come before
  // anything of a command is written.
  EXPECT_FALSE(fs::exists(dir_ / "cmd-1"));

  // Three names (each counted once, "{:x}" none) pass; script mode does not
  // count the shell text.
  EXPECT_EQ(create({{"name", "N"},
                    {"execution",
                     {{"program", "sh"},
                      {"mode", "shell"},
                      {"shell", "echo {a} {b} {c} {a:x} {b?} {:x}"},
                      {"template", "{1} {2} {3} {4}"}}}})["success"],
            true);
  // The script path is trimmed while the working directory keeps its spaces. The shell text with
  // four names is neither counted nor stored.
  EXPECT_EQ(create({{"name", "N"},
                    {"execution",
                     {{"program", "py"},
                      {"script_path", " " + script.string() + " "},
                      {"shell", "{a}{b}{c}{d}"},
                      {"working_directory", " /tmp "}}}})["success"],
            true);
  EXPECT_EQ(stored("cmd-2")["execution"], json({{"mode", "script"},
                                                {"program", "py"},
                                                {"script_path", script.string()},
                                                {"shell", nullptr},
                                                {"template", nullptr},
                                                {"working_directory", " /tmp "}}));
  // The form also has no execution, so the message shows that the app handle is tested before the
  // form.
  have_app_ = false;
  EXPECT_EQ(create({{"name", "N"}}), fail("App handle not available"));
}

TEST_F(CommandSaveTest, CopiesAndShrinksTheIcon) {
  const json exec = {{"mode", "shell"}, {"program", "sh"}};
  const std::string large = picture("large.png", 300, 200);
  const fs::path jpg = tmpdir_ / "pictures" / "logo.JPG";
  // PNG data under a .JPG name: the stored name takes the extension as written, capitals included.
  fs::copy_file(picture("small.png", 20, 10), jpg);
  const fs::path bare = tmpdir_ / "pictures" / "noext";
  std::ofstream(bare) << "not an image";

  EXPECT_EQ(create({{"name", "A"}, {"icon", large}, {"execution", exec}})["success"], true);
  EXPECT_EQ(stored("cmd-1")["icon"], "icon.png");
  // 300 is scaled to 128, and 200 by the same factor to 85.3, which is stored as 85.
  EXPECT_EQ(size_of(dir_ / "cmd-1" / "icon.png"), std::make_pair(128, 85));

  EXPECT_EQ(create({{"name", "B"}, {"icon", jpg.string()}, {"execution", exec}})["success"], true);
  EXPECT_EQ(stored("cmd-2")["icon"], "icon.JPG");
  // Both sides are below 128 already, and a small picture is not enlarged.
  EXPECT_EQ(size_of(dir_ / "cmd-2" / "icon.JPG"), std::make_pair(20, 10));

  // What the image loader cannot read is kept unshrunk, with a warning.
  EXPECT_EQ(create({{"name", "C"}, {"icon", bare.string()}, {"execution", exec}})["success"], true);
  EXPECT_EQ(stored("cmd-3")["icon"], "icon.png");
  EXPECT_EQ(read(dir_ / "cmd-3" / "icon.png"), "not an image");
  EXPECT_TRUE(out_.starts_with("SIPS_RESIZE_WARN: ")) << out_;

  // A path that names no file is passed over without a warning: the command is created with a null
  // icon and prints nothing but the usual line.
  EXPECT_EQ(create({{"name", "D"}, {"icon", "/no/such/icon.png"}, {"execution", exec}})["success"], true);
  EXPECT_EQ(stored("cmd-4")["icon"], nullptr);
  EXPECT_EQ(out_, "[vantrel]: created custom command 'D' (cmd-4)\n");
}

TEST_F(CommandSaveTest, KeepsTheItemIndexAndTheRealmsInStep) {
  // Fills the index handles; without it create would skip both the index and the realms.
  publish(cells_);
  const auto& f = *cells_.search_fields();
  ASSERT_EQ(create({{"name", "Deploy Site"},
                    {"description", " Ships it "},
                    {"icon", picture("i.png", 8, 8)},
                    {"execution", {{"mode", "shell"}, {"program", "sh"}, {"shell", "echo {a}"}}}})["success"],
            true);
  EXPECT_EQ(count(f.name, "deploy"), 1u);
  auto doc = items::test_support::stored(cells_, "cmd-1");
  EXPECT_EQ(doc["name_raw"], json({"deploy site"}));
  EXPECT_EQ(doc["abbrev"], json({"deploysite"}));
  // The full name is not among the words; the first one is found through the name field, as the
  // count above shows.
  EXPECT_EQ(doc["words"], json({"site"}));
  EXPECT_EQ(doc["type"], json({"Ships it"}));
  EXPECT_EQ(doc["origin"], json({"user"}));
  EXPECT_EQ(doc["usage"], json({3}));
  // Rebuilt from the full path in the same way as the document's field, with the padding removed.
  std::string icon = sorvane::base64_encode((dir_ / "cmd-1" / "icon.png").string());
  while (icon.back() == '=') icon.pop_back();
  EXPECT_EQ(doc["icon"], json({icon}));
  EXPECT_EQ(doc["execution"][0]["shell"], "echo {a}");

  // An update replaces the document; the reader sees it at once.
  ASSERT_EQ(update({{"id", "cmd-1"}, {"name", "Renamed"}, {"description", nullptr}}),
            json({{"message", "Command updated"}, {"success", true}}));
  // One document for the id shows that the old one was removed and not just joined by a second.
  EXPECT_EQ(count(f.id, "cmd-1"), 1u);
  EXPECT_EQ(count(f.name, "deploy"), 0u);
  doc = items::test_support::stored(cells_, "cmd-1");
  EXPECT_EQ(doc["name"], json({"Renamed"}));
  // The null description is stored as null, and the document falls back to the fixed text.
  EXPECT_EQ(doc["type"], json({"Custom Command"}));

  // Spaces around the id are trimmed before the folder is looked up.
  EXPECT_EQ(remove(" cmd-1 "), json({{"message", "Command deleted"}, {"success", true}}));
  EXPECT_EQ(out_, "[vantrel]: deleted custom command (cmd-1)\n");
  EXPECT_FALSE(fs::exists(dir_ / "cmd-1"));
  // Delete commits but does not reload the reader itself, so the test does it before counting.
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(count(f.id, "cmd-1"), 0u);
  // One call for each successful operation, in the order they ran.
  EXPECT_EQ(realm_calls(), (std::vector<std::string>{"add cmd-1 Deploy Site Command Ships it user",
                                                     "update cmd-1 Renamed", "remove cmd-1 Command"}));
}

TEST_F(CommandSaveTest, UpdatesOnlyWhatTheFormGives) {
  const fs::path script = tmpdir_ / "s.py";
  std::ofstream(script) << "print(1)";
  ASSERT_EQ(
      create({{"name", "Deploy"},
              {"icon", picture("first.png", 8, 8)},
              {"execution", {{"program", "py"}, {"script_path", script.string()}, {"template", "{a}"}}}})["success"],
      true);
  // Moves the clock so that the two stamps differ: created_at must stay at 09:05 and updated_at
  // become 10:05.
  now_ += std::chrono::hours(1);
  // The blank program keeps the stored one, and the template is not mentioned, so it must stay as
  // well.
  EXPECT_EQ(update({{"id", "cmd-1"},
                    {"name", " Deploy "},
                    {"keyboard_shortcut", {{"accel", "Alt+D"}}},
                    {"execution", {{"program", " "}, {"working_directory", "/tmp"}}}}),
            json({{"message", "Command updated (index not updated)"}, {"success", true}}));
  json record = stored("cmd-1");
  EXPECT_EQ(record["name"], " Deploy ");
  EXPECT_EQ(record["keyboard_shortcut"], json({{"accel", "Alt+D"}}));
  EXPECT_EQ(record["execution"]["program"], "py");
  EXPECT_EQ(record["execution"]["template"], "{a}");
  EXPECT_EQ(record["execution"]["working_directory"], "/tmp");
  EXPECT_EQ(record["created_at"], "2025-03-07T09:05:00Z");
  EXPECT_EQ(record["updated_at"], "2025-03-07T10:05:00Z");
  EXPECT_EQ(err_, "CCOMMAND_UPD_ERR_7: Search fields not initialized\n");

  // The command's own icon file names no change; an empty icon removes it.
  EXPECT_EQ(update({{"id", "cmd-1"},
                    {"icon", (dir_ / "cmd-1" / "icon.png").string()},
                    {"execution", {{"template", ""}}}})["success"],
            true);
  EXPECT_EQ(stored("cmd-1")["icon"], "icon.png");
  EXPECT_EQ(stored("cmd-1")["execution"]["template"], nullptr);
  EXPECT_EQ(update({{"id", "cmd-1"}, {"icon", ""}})["success"], true);
  EXPECT_EQ(stored("cmd-1")["icon"], nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "cmd-1" / "icon.png"));

  // A copy that fails leaves the old icon and the record as they were.
  EXPECT_EQ(update({{"id", "cmd-1"}, {"icon", picture("kept.png", 8, 8)}})["success"], true);
  // A folder with a picture's name exists, so it gets past the test for the file, but copying it
  // as a file fails.
  const fs::path not_a_file = tmpdir_ / "pictures" / "folder.png";
  fs::create_directories(not_a_file);
  EXPECT_EQ(update({{"id", "cmd-1"}, {"icon", not_a_file.string()}})["success"], true);
  EXPECT_TRUE(out_.starts_with("CCOMMAND_UPD_ERR_4: Failed to copy icon: ")) << out_;
  EXPECT_EQ(stored("cmd-1")["icon"], "icon.png");
  EXPECT_EQ(size_of(dir_ / "cmd-1" / "icon.png"), std::make_pair(8, 8));

  // A new icon replaces the old files once it exists.
  EXPECT_EQ(update({{"id", "cmd-1"}, {"icon", picture("second.png", 300, 300)}})["success"], true);
  // The name is the same as before, so the size is what shows that the file was replaced.
  EXPECT_EQ(stored("cmd-1")["icon"], "icon.png");
  EXPECT_EQ(size_of(dir_ / "cmd-1" / "icon.png"), std::make_pair(128, 128));
  // With another extension the new file does not overwrite icon.png, so the old one goes only if
  // it is removed separately.
  fs::copy_file(picture("third.png", 4, 4), tmpdir_ / "pictures" / "third.webp");
  EXPECT_EQ(update({{"id", "cmd-1"}, {"icon", (tmpdir_ / "pictures" / "third.webp").string()}})["success"], true);
  EXPECT_EQ(stored("cmd-1")["icon"], "icon.webp");
  EXPECT_FALSE(fs::exists(dir_ / "cmd-1" / "icon.png"));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_ / "cmd-1")) files.push_back(e.path().filename().string());
  // Directory order is not specified, so the names are sorted. The exact list also shows that no
  // ".new-" file was left behind.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"command.json", "history", "icon.webp"}));
}

TEST_F(CommandSaveTest, RefusesUpdatesItCannotStore) {
  ASSERT_EQ(create({{"name", "Deploy"}, {"execution", {{"mode", "shell"}, {"program", "sh"}}}})["success"], true);
  // A readable record next to the commands folder: if "../x" were followed, the update would
  // succeed and change it.
  fs::create_directories(dir_.parent_path() / "x");
  std::ofstream(dir_.parent_path() / "x" / "command.json") << R"({"id": "x", "name": "Outside"})";
  // Two folders that exist but cannot be updated: one has no command.json, the other holds valid
  // JSON that is not an object.
  fs::create_directories(dir_ / "no-record");
  write_command("array", "[1]");
  const std::string before = read(dir_ / "cmd-1" / "command.json");
  struct Case {
    json form;
    std::string message;
  };
  // The stored command is in shell mode, so the row with just a shell text is counted under the
  // stored mode, and the script row has to name its own.
  const Case cases[] = {
      {{{"name", "N"}}, "Command ID is required"},
      {{{"id", "cmd-2"}}, "Command not found"},
      {{{"id", "../x"}, {"name", "Escaped"}}, "Command not found"},
      {{{"id", ".."}}, "Command not found"},
      {{{"id", "no-record"}}, "Failed to read existing command"},
      {{{"id", "array"}}, "Corrupt command data"},
      {{{"id", "cmd-1"}, {"name", ""}}, "Command name cannot be empty"},
      {{{"id", "cmd-1"}, {"name", 5}}, "Invalid name"},
      {{{"id", "cmd-1"}, {"description", {1}}}, "Invalid description"},
      {{{"id", "cmd-1"}, {"keyboard_shortcut", "Alt+D"}}, "Invalid keyboard_shortcut"},
      {{{"id", "cmd-1"}, {"keyboard_shortcut", {{"ambi", "no"}}}}, "Invalid keyboard_shortcut"},
      {{{"id", "cmd-1"}, {"execution", {{"mode", "Shell"}}}}, "Invalid command type"},
      {{{"id", "cmd-1"}, {"execution", {{"shell", "{a}{b}{c}{d}"}}}}, "Only up to 3 parameters are allowed"},
      {{{"id", "cmd-1"}, {"execution", {{"mode", "script"}, {"script_path", "/no/such"}}}},
       "Script file does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(update(c.form), fail(c.message)) << c.form;
  // The file is the same to the byte, so not even updated_at moved.
  EXPECT_EQ(read(dir_ / "cmd-1" / "command.json"), before);
  EXPECT_EQ(read(dir_.parent_path() / "x" / "command.json"), R"({"id": "x", "name": "Outside"})");
}

TEST_F(CommandSaveTest, DeleteRefusesPathsOutsideTheCommandsFolder) {
  // These folders have to exist: otherwise "a/.." and "x/y" would end at "Command not found" and
  // not reach the path check.
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "x" / "y");
  const fs::path outside = tmpdir_ / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, dir_ / "link");
  struct Case {
    std::string id;
    std::string message;
  };
  // "q/.." is not found because q does not exist, while "a/.." resolves to the commands folder
  // itself. The link lies inside the folder by name, but its target lies elsewhere.
  const Case cases[] = {
      {"  ", "Command ID is required"},
      {"nothing", "Command not found"},
      {"q/..", "Command not found"},
      {"..", "Invalid command path"},
      {"a/..", "Invalid command path"},
      {"x/y", "Invalid command path"},
      {outside.string(), "Invalid command path"},
      {"link", "Invalid command path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove(c.id), fail(c.message)) << c.id;
    // A refused path prints a line, while a blank or unknown id prints nothing.
    EXPECT_EQ(out_.empty(), c.message != "Invalid command path") << out_;
  }
  EXPECT_TRUE(fs::exists(dir_ / "a"));
  EXPECT_TRUE(fs::exists(dir_ / "x" / "y"));
  EXPECT_TRUE(fs::exists(outside));
  // No realm is told of a deletion that was refused.
  EXPECT_EQ(realm_calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace custom_commands
