#include "builtins/os_tasks.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/system_actions_test_support.h"
#include "runtime/fake_program_test_support.h"

namespace builtins {
namespace {

using nlohmann::json;
using runtime::testing::FakeProgram;

// A fake program put first on PATH for one test.
class OnPath {
 public:
  explicit OnPath(const FakeProgram& program) {
    if (const char* path = ::getenv("PATH")) saved_ = path;
    ::setenv("PATH", (program.dir().string() + ":" + saved_).c_str(), 1);
  }
  ~OnPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

struct Printed {
  platform::testing::RecordingSystemActions actions;
  std::ostringstream out, err;
  OsTaskContext context() { return OsTaskContext{&actions, &out, &err}; }
};

TEST(OsTasks, NotesAndQuitScriptsReachOsascriptWithTheirTextsEscaped) {
  FakeProgram osascript("osascript");
  osascript.install("");
  OnPath on_path(osascript);
  Printed p;

  open_apple_note_task(json{{"id", "x-coredata://a\"b\\c"}}, p.context());
  EXPECT_EQ(osascript.args(), "-e\n\n        tell application \"Notes\"\n            activate\n"
                              "            show note id \"x-coredata://a\\\"b\\\\c\"\n        end tell\n        \n");

  quit_application_task(json{{"bundleID", "com.example.\"x\""}}, p.context());
  EXPECT_EQ(osascript.args(), "-e\ntell application id \"com.example.\\\"x\\\"\" to quit\n");

  update_apple_note_task("x-coredata://1", "-body", p.context());
  EXPECT_EQ(osascript.args(), "-l\nJavaScript\n-e\n" + std::string(kUpdateNoteScript) + "\n--\nx-coredata://1\n-body\n");
  EXPECT_EQ(kUpdateNoteScript.size(), 386u);
  EXPECT_EQ(p.out.str() + p.err.str(), "");
}

TEST(OsTasks, ShortcutsAndSayTakeTheirOperandAfterDashDash) {
  FakeProgram shortcuts("shortcuts");
  shortcuts.install("");
  OnPath on_path(shortcuts);
  Printed p;
  run_apple_shortcut("-x name", p.context());
  EXPECT_EQ(shortcuts.args(), "run\n--\n-x name\n");
}

TEST(OsTasks, MissingToolsPrintTheirFailureLines) {
  // An empty folder as the whole PATH: none of the tools is found.
  FakeProgram nothing("empty");
  std::string saved = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", nothing.dir().c_str(), 1);
  Printed p;
  run_apple_shortcut("Daily", p.context());
  open_apple_note_task(json{{"id", "x-coredata://1"}}, p.context());
  quit_application_task(json{{"bundleID", "com.a"}}, p.context());
  update_apple_note_task("x-coredata://1", "c", p.context());
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(p.err.str(),
            "Failed to run shortcut 'Daily': not available on this system\n"
            "Failed to execute osascript: not available on this system\n"
            "Failed to execute osascript: not available on this system\n");
  EXPECT_EQ(p.out.str(), "Failed to run osascript to quit com.a: not available on this system\n");
}

TEST(OsTasks, ANonzeroEndPrintsTheToolsErrorText) {
  FakeProgram osascript("osascript");
  osascript.install("");
  // Rewrite the fake to fail with a message.
  std::ofstream(osascript.dir() / "osascript") << "#!/bin/sh\necho 'no such app' >&2\nexit 1\n";
  OnPath on_path(osascript);
  Printed p;
  quit_application_task(json{{"bundleID", "com.a"}}, p.context());
  open_apple_note_task(json{{"id", "x"}}, p.context());
  EXPECT_EQ(p.out.str(), "Failed to quit app com.a: no such app\n\n");
  EXPECT_EQ(p.err.str(), "Failed to open note in Apple Notes: no such app\n\n");
}

TEST(OsTasks, QuitItemsWithoutAUsableBundleIdSaySo) {
  Printed p;
  quit_application_task(json{{"name", "A"}}, p.context());
  quit_application_task(json::array(), p.context());
  quit_application_task(json{{"bundleID", ""}}, p.context());
  quit_application_task(json{{"bundleID", 3}}, p.context());
  EXPECT_EQ(p.out.str(),
            "No bundleID field in quittable item\nNo bundleID field in quittable item\n"
            "No valid bundleID found in quittable item\nNo valid bundleID found in quittable item\n");
}

TEST(OsTasks, ContactsOpenTheAddressOfTheirAction) {
  Printed p;
  contact_action_task(json{{"id", "c1"}, {"path", "+1 555 0100"}, {"contactsAction", "call"}}, p.context());
  contact_action_task(json{{"id", "c1"}, {"path", "+1 555 0100"}}, p.context());
  contact_action_task(json{{"id", "c1"}, {"path", "5"}, {"contactsAction", "facetime"}}, p.context());
  contact_action_task(json{{"id", "c1"}, {"path", "5"}, {"contactsAction", "card"}}, p.context());
  contact_action_task(json{{"id", "c1"}, {"contactsAction", "call"}}, p.context());
  EXPECT_EQ(p.actions.opened(), (std::vector<std::string>{"tel://+15550100", "imessage://+15550100", "facetime://5",
                                                          "addressbook://c1"}));
  EXPECT_EQ(p.out.str(), "Cannot call Contact without phone number!\n");
}

TEST(OsTasks, PathsOpenOrRevealAndSettingsPanesOpenTheirPath) {
  Printed p;
  open_path_task(json{{"cmdKeyHeld", false}, {"path", "/opt/apps/Editor.app"}}, p.context());
  open_path_task(json{{"cmdKeyHeld", true}, {"path", "/opt/apps/Editor.app"}}, p.context());
  open_settings_pane_task(json{{"name", "Displays"}, {"path", "x-apple.systempreferences:a"}}, p.context());
  open_settings_pane_task(json{{"name", "Empty"}}, p.context());
  EXPECT_EQ(p.actions.opened(),
            (std::vector<std::string>{"/opt/apps/Editor.app", "/opt/apps", "x-apple.systempreferences:a"}));
  EXPECT_EQ(p.out.str(),
            "Opening Settings: {\"name\":\"Displays\",\"path\":\"x-apple.systempreferences:a\"}\n"
            "Opening Settings: {\"name\":\"Empty\"}\n");
}

TEST(OsTasks, ClickMenuStartsTheResourceFoldersProgram) {
  FakeProgram clickmenu("clickmenu");
  clickmenu.install("");
  platform::paths().set_override(platform::Folder::Resources, clickmenu.dir());
  click_menu_item_task(json{{"name", "New Window"}});
  platform::paths().set_override(platform::Folder::Resources, std::nullopt);
  for (int i = 0; i < 200 && !clickmenu.args(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(clickmenu.args(), "--act\nNew Window\n");
}

TEST(NoteRecords, SerialiseWithTheirEightKeys) {
  EXPECT_EQ(serialize_note_record({}).dump(), "[]");
  NoteRecord r;
  r.id = "x-coredata://1";
  r.title = "T";
  r.content = "c";
  r.creation_date = 5;
  r.last_modified = 6;
  EXPECT_EQ(serialize_note_record({r}).dump(),
            "[{\"content\":\"c\",\"creation_date\":5,\"folder_name\":null,\"id\":\"x-coredata://1\",\"last_modified\":6,"
            "\"path\":null,\"preview\":null,\"title\":\"T\"}]");
}

}  // namespace
}  // namespace builtins
