/*
 * Runs the tasks against fakes and compares what the fakes received, or what was printed, with the
 * full expected text. Fake programs are found through PATH and keep their arguments, while Printed
 * collects opened addresses, window requests and output lines. Results of tasks that wait can be
 * checked at once; programs that are only started have to be polled for. PATH, the desktop name
 * and the resource folder belong to the whole process, so each test that changes them puts them
 * back, and these tests cannot run side by side in threads.
 */
#include "builtins/os_tasks.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "builtins/catalog.h"
#include "platform/fake_front_windows.h"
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
  // The fake's folder goes in front of the old PATH, so it hides a real tool of the same name
  // while other programs can still be found.
  explicit OnPath(const FakeProgram& program) {
    if (const char* path = ::getenv("PATH")) saved_ = path;
    ::setenv("PATH", (program.dir().string() + ":" + saved_).c_str(), 1);
  }
  ~OnPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Collects what one test's tasks do. The context points into this object, so it has to outlive
// every task that uses that context.
struct Printed {
  platform::testing::RecordingSystemActions actions;
  platform::FakeFrontWindows windows;
  std::ostringstream out, err;
  // The notify and launch_entry hooks stay empty here; a test that reaches either one sets it on
  // its own copy.
  OsTaskContext context() { return OsTaskContext{.actions = &actions, .out = &out, .err = &err, .windows = &windows}; }
};

TEST(OsTasks, NotesScriptsReachOsascriptWithTheirTextsEscaped) {
  FakeProgram osascript("osascript");
  osascript.install("");
  OnPath on_path(osascript);
  Printed p;

  // The id holds a double quote and a backslash, the two characters that must reach the script
  // escaped.
  open_apple_note_task(json{{"id", "x-coredata://a\"b\\c"}}, p.context());
  // The fake lists each argument followed by a newline, so the last newline here is the list's and
  // not the script's.
  EXPECT_EQ(osascript.args(),
            "-e\n\n        tell application \"Notes\"\n            activate\n"
            "            show note id \"x-coredata://a\\\"b\\\\c\"\n        end tell\n        \n");

  // A body with a leading dash shows that "--" keeps it from being read as an option.
  update_apple_note_task("x-coredata://1", "-body", p.context());
  EXPECT_EQ(osascript.args(),
            "-l\nJavaScript\n-e\n" + std::string(kUpdateNoteScript) + "\n--\nx-coredata://1\n-body\n");
  // Catches an edit to the script that changes its length, including one in its indentation.
  EXPECT_EQ(kUpdateNoteScript.size(), 386u);
  // Tools that end well leave both streams empty.
  EXPECT_EQ(p.out.str() + p.err.str(), "");
}

TEST(OsTasks, ShortcutsAndSayTakeTheirOperandAfterDashDash) {
  FakeProgram shortcuts("shortcuts");
  shortcuts.install("");
  OnPath on_path(shortcuts);
  Printed p;
  // The name has a leading dash and a space; it must arrive as one argument, after the "--".
  run_apple_shortcut("-x name", p.context());
  EXPECT_EQ(shortcuts.args(), "run\n--\n-x name\n");
}

TEST(OsTasks, MissingToolsPrintTheirFailureLines) {
  // An empty folder as the whole PATH: none of the tools is found.
  FakeProgram nothing("empty");
  // Copied into a string before PATH changes, since setenv may invalidate the pointer that getenv
  // returned.
  std::string saved = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", nothing.dir().c_str(), 1);
  Printed p;
  run_apple_shortcut("Daily", p.context());
  open_apple_note_task(json{{"id", "x-coredata://1"}}, p.context());
  update_apple_note_task("x-coredata://1", "c", p.context());
  ::setenv("PATH", saved.c_str(), 1);
  // Opening and updating a note share one message, hence the repeated line.
  EXPECT_EQ(p.err.str(),
            "Failed to run shortcut 'Daily': not available on this system\n"
            "Failed to execute osascript: not available on this system\n"
            "Failed to execute osascript: not available on this system\n");
  EXPECT_EQ(p.out.str(), "");
}

TEST(OsTasks, ANonzeroEndPrintsTheToolsErrorText) {
  FakeProgram osascript("osascript");
  // Installing first creates the file as a program; writing over it below replaces the text but
  // keeps its permissions, so it can still be run.
  osascript.install("");
  // Rewrite the fake to fail with a message.
  std::ofstream(osascript.dir() / "osascript") << "#!/bin/sh\necho 'no such app' >&2\nexit 1\n";
  OnPath on_path(osascript);
  Printed p;
  open_apple_note_task(json{{"id", "x"}}, p.context());
  // Two newlines at the end: one from the script's echo, one from the task's own std::endl.
  EXPECT_EQ(p.err.str(), "Failed to open note in Apple Notes: no such app\n\n");
}

TEST(OsTasks, QuitAsksTheWindowManagerToCloseTheApplicationsWindows) {
  Printed p;
  // The second window has no desktop id, and is asked for below by its other name, "XTerm".
  p.windows.set_running({{1, "Gedit", 10, "org.gnome.gedit"}, {2, "XTerm", 11, ""}});
  quit_application_task(json{{"bundleID", "org.gnome.gedit"}}, p.context());
  quit_application_task(json{{"bundleID", "XTerm"}}, p.context());
  quit_application_task(json{{"bundleID", "com.example.gone"}}, p.context());
  // Set only now, so the three calls above get a count and the last one gets this error.
  p.windows.set_failure("cannot open the X display");
  quit_application_task(json{{"bundleID", "org.gnome.gedit"}}, p.context());
  // The fake records a request before its outcome matters, so the two that fail are listed as
  // well.
  EXPECT_EQ(p.windows.requests(), (std::vector<std::string>{"close org.gnome.gedit", "close XTerm",
                                                            "close com.example.gone", "close org.gnome.gedit"}));
  EXPECT_EQ(p.out.str(),
            "Failed to quit app com.example.gone: no window of it is open\n"
            "Failed to quit app org.gnome.gedit: cannot open the X display\n");
}

TEST(OsTasks, QuitItemsWithoutAUsableBundleIdSaySo) {
  Printed p;
  // The first two items lack the key, the second being no object at all; the other two have it
  // with an unusable value. Each pair gets its own message.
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
  // Without contactsAction the task falls back to messages.
  contact_action_task(json{{"id", "c1"}, {"path", "+1 555 0100"}}, p.context());
  contact_action_task(json{{"id", "c1"}, {"path", "5"}, {"contactsAction", "facetime"}}, p.context());
  // "card" is not an action the task knows, so the address is built from the id and the path is
  // ignored.
  contact_action_task(json{{"id", "c1"}, {"path", "5"}, {"contactsAction", "card"}}, p.context());
  // A call without a number opens nothing, which is why five calls give four addresses.
  contact_action_task(json{{"id", "c1"}, {"contactsAction", "call"}}, p.context());
  EXPECT_EQ(p.actions.opened(),
            (std::vector<std::string>{"tel://+15550100", "imessage://+15550100", "facetime://5", "addressbook://c1"}));
  EXPECT_EQ(p.out.str(), "Cannot call Contact without phone number!\n");
}

TEST(OsTasks, PathsOpenOrRevealAndSettingsRowsOpenTheirPanel) {
  Printed p;
  std::vector<std::string> notices;
  // A copy, so that notify can be set; its pointers still lead to the recorders in p.
  OsTaskContext c = p.context();
  c.notify = [&](std::string text) { notices.push_back(std::move(text)); };
  open_path_task(json{{"cmdKeyHeld", false}, {"path", "/home/me/Notes"}}, c);
  // Holding the key is handled before the ending of the path, so the bundle's folder opens and no
  // launch failure is printed.
  open_path_task(json{{"cmdKeyHeld", true}, {"path", "/opt/apps/Editor.app"}}, c);
  open_settings_pane_task(json{{"name", "Displays"}, {"path", "x-apple.systempreferences:a"}}, c);
  open_settings_pane_task(json{{"name", "Empty"}}, c);
  // The name is not in the table, so the path, a real program, must not show up in any recorder.
  open_settings_pane_task(json{{"name", "Made Up"}, {"path", "/bin/sh"}}, c);
  EXPECT_EQ(p.actions.opened(), (std::vector<std::string>{"/home/me/Notes", "/opt/apps"}));
  // One request carries the panel names of both desktops, GNOME's before the bar and KDE's after
  // it.
  EXPECT_EQ(p.actions.panels(), std::vector<std::string>{"display|kcm_kscreen"});
  EXPECT_EQ(notices, std::vector<std::string>{"No settings panel for Made Up on this desktop"});
  // The JSON library writes keys in alphabetical order, whatever order the item was built in.
  EXPECT_EQ(p.out.str(),
            "Opening Settings: {\"name\":\"Displays\",\"path\":\"x-apple.systempreferences:a\"}\n"
            "Opening Settings: {\"name\":\"Empty\"}\n"
            "Opening Settings: {\"name\":\"Made Up\",\"path\":\"/bin/sh\"}\n");
}

// One environment variable set (or unset) for one test.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Saved before the change. The optional keeps an unset variable apart from an empty one, so
    // the destructor can unset it again.
    if (const char* old = ::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> saved_;
};

// What a recording program received, waited for: the settings programs are
// started and not waited for.
std::string received(const FakeProgram& program) {
  // Gives up after 500 waits of 10 ms, about five seconds, and returns as soon as the arguments
  // are there.
  for (int i = 0; i < 500 && !program.args(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The fallback text keeps a program that never ran apart from one that ran without arguments,
  // which gives an empty string.
  return program.args().value_or("(did not run)");
}

TEST(OsTasks, EverySettingsRowStartsItsDesktopsPanelOrSaysThereIsNone) {
  // One settings row with the command expected on each desktop; an empty command means that the
  // notice is expected instead.
  struct Row {
    std::string name;
    std::string gnome;  // "<program> <argument>" that runs under GNOME; empty: the notice
    std::string kde;
  };
  const Row rows[] = {
      {"Displays", "gnome-control-center display", "systemsettings kcm_kscreen"},
      {"Security & Privacy", "gnome-control-center applications", ""},
      {"Battery", "gnome-control-center power", "systemsettings kcm_powerdevilprofilesconfig"},
      {"Appearance", "gnome-control-center background", "systemsettings kcm_lookandfeel"},
      {"Storage", "baobab", "filelight"},
      {"Login Items", "", "systemsettings kcm_autostart"},
      {"Wifi", "gnome-control-center wifi", "systemsettings kcm_networkmanagement"},
      {"Keyboard", "gnome-control-center keyboard", "systemsettings kcm_keyboard"},
      {"Notifications", "gnome-control-center notifications", "systemsettings kcm_notifications"},
      {"Passwords", "seahorse", "kwalletmanager5"},
      {"Touch ID & Password", "gnome-control-center user-accounts", "systemsettings kcm_users"},
      {"Bluetooth", "gnome-control-center bluetooth", "systemsettings kcm_bluetooth"},
      {"Mouse", "gnome-control-center mouse", "systemsettings kcm_mouse"},
      {"Trackpad", "gnome-control-center mouse", "systemsettings kcm_touchpad"},
      {"Accessibility", "gnome-control-center universal-access", "systemsettings kcm_access"},
      {"Wallpaper", "gnome-control-center background", ""},
  };
  // Every settings row of the catalogue is in the table.
  std::vector<std::string> catalogue_rows, table_rows;
  for (const json& r : builtin_catalog(config::SemVer{}))
    if (r["kind"] == "Settings") catalogue_rows.push_back(r["name"]);
  for (const Row& r : rows) table_rows.push_back(r.name);
  // Compares order as well as names, so a row added to the catalogue needs its entry at the same
  // place in the table.
  EXPECT_EQ(catalogue_rows, table_rows);

  std::map<std::string, std::unique_ptr<FakeProgram>> programs;
  std::string path;
  for (const char* name :
       {"gnome-control-center", "systemsettings", "seahorse", "baobab", "kwalletmanager5", "filelight"}) {
    auto& p = programs[name] = std::make_unique<FakeProgram>(name);
    p->install("");
    // Each folder is followed by a colon, so the system folders can be appended directly. They
    // come last, so a fake wins over an installed program.
    path += p->dir().string() + ":";
  }
  EnvVar on_path("PATH", path + "/usr/bin:/bin");

  // Under XFCE neither program is the desktop's own: every row says so.
  using Column = std::string Row::*;
  // Each desktop is paired with the column that holds its commands; a null column makes every row
  // expect the notice. "ubuntu:GNOME" is a list of names, so GNOME has to be recognised inside it.
  const std::pair<const char*, Column> desktops[] = {
      {"ubuntu:GNOME", &Row::gnome}, {"KDE", &Row::kde}, {"XFCE", nullptr}};
  for (const auto& [desktop, expected] : desktops) {
    EnvVar session("XDG_CURRENT_DESKTOP", desktop);
    for (const Row& row : rows) {
      // Several rows start the same program, so an earlier run's arguments would otherwise satisfy
      // received at once.
      for (auto& [name, program] : programs) program->forget_run();
      std::vector<std::string> notices;
      std::ostringstream out;
      // The actions are left at their default, so the real desktop code picks the program and
      // finds the fakes through PATH.
      OsTaskContext c{.out = &out, .notify = [&](std::string text) { notices.push_back(std::move(text)); }};
      open_settings_pane_task(json{{"name", row.name}, {"path", "x"}}, c);
      const std::string want = expected ? row.*expected : std::string();
      if (want.empty()) {
        EXPECT_EQ(notices, std::vector<std::string>{"No settings panel for " + row.name + " on this desktop"})
            << desktop << " " << row.name;
        continue;
      }
      EXPECT_TRUE(notices.empty()) << desktop << " " << row.name;
      // "gnome-control-center display" splits at index 20 into the program and "display". "baobab"
      // has no blank, so the whole text is the program and the argument list is empty.
      const auto blank = want.find(' ');
      const std::string program = want.substr(0, blank);
      const std::string argument = blank == std::string::npos ? "" : want.substr(blank + 1) + "\n";
      // Looking up with at makes a program without a fake fail the test and adds no empty entry to
      // the map.
      EXPECT_EQ(received(*programs.at(program)), argument) << desktop << " " << row.name;
    }
  }
}

TEST(OsTasks, AGnomeSessionWithoutItsSettingsProgramOpensNothingElse) {
  FakeProgram systemsettings("systemsettings");
  systemsettings.install("");
  // PATH holds this one folder, so GNOME's own settings program cannot be found even where it is
  // installed.
  EnvVar on_path("PATH", systemsettings.dir().string());
  EnvVar session("XDG_CURRENT_DESKTOP", "GNOME");
  std::vector<std::string> notices;
  std::ostringstream out;
  open_settings_pane_task(
      json{{"name", "Bluetooth"}, {"path", "x"}},
      OsTaskContext{.out = &out, .notify = [&](std::string t) { notices.push_back(std::move(t)); }});
  EXPECT_EQ(notices, std::vector<std::string>{"No settings panel for Bluetooth on this desktop"});
  // The absence of a run cannot be polled for, so a wrongly started program gets 100 ms to leave
  // its arguments.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(systemsettings.args());
}

TEST(OsTasks, AnApplicationsPathIsStartedNeverOpenedAsAFile) {
  Printed p;
  std::vector<std::string> launched;
  auto context = p.context();
  context.launch_entry = [&launched](const std::string& entry) -> sorvane::Result<void> {
    // Recorded before the outcome is chosen, so the broken entry is listed among the launched ones
    // too.
    launched.push_back(entry);
    if (entry.find("broken") != std::string::npos) return sorvane::err(std::string("Failed to execute child process"));
    return sorvane::ok();
  };
  open_path_task(json{{"cmdKeyHeld", false}, {"path", "/usr/share/applications/org.example.Edit.desktop"}}, context);
  open_path_task(json{{"cmdKeyHeld", false}, {"path", "/usr/share/applications/broken.desktop"}}, context);
  // The bundle is refused before any launch, so three calls give two launched entries but two
  // failure lines.
  open_path_task(json{{"cmdKeyHeld", false}, {"path", "/opt/apps/Editor.app"}}, context);
  EXPECT_EQ(launched, (std::vector<std::string>{"/usr/share/applications/org.example.Edit.desktop",
                                                "/usr/share/applications/broken.desktop"}));
  EXPECT_TRUE(p.actions.opened().empty());
  EXPECT_EQ(
      p.err.str(),
      "[vantrel]: failed to launch application '/usr/share/applications/broken.desktop': Failed to execute child "
      "process\n"
      "[vantrel]: failed to launch application '/opt/apps/Editor.app': an application bundle does not run on this "
      "system\n");
}

TEST(OsTasks, ClickMenuStartsTheResourceFoldersProgram) {
  FakeProgram clickmenu("clickmenu");
  clickmenu.install("");
  // Sends the program lookup to the fake's folder. The task resolves the path before it returns,
  // so the override can be removed while the program may still be running.
  platform::paths().set_override(platform::Folder::Resources, clickmenu.dir());
  click_menu_item_task(json{{"name", "New Window"}});
  platform::paths().set_override(platform::Folder::Resources, std::nullopt);
  // The task does not wait for the program, so this polls for up to 200 times 10 ms, about two
  // seconds.
  for (int i = 0; i < 200 && !clickmenu.args(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(clickmenu.args(), "--act\nNew Window\n");
}

TEST(NoteRecords, SerialiseWithTheirEightKeys) {
  EXPECT_EQ(serialize_note_record({}).dump(), "[]");
  // The folder name, path and preview are left unset to show that such keys are written as null
  // and not dropped.
  NoteRecord r;
  r.id = "x-coredata://1";
  r.title = "T";
  r.content = "c";
  r.creation_date = 5;
  r.last_modified = 6;
  EXPECT_EQ(
      serialize_note_record({r}).dump(),
      "[{\"content\":\"c\",\"creation_date\":5,\"folder_name\":null,\"id\":\"x-coredata://1\",\"last_modified\":6,"
      "\"path\":null,\"preview\":null,\"title\":\"T\"}]");
}

}  // namespace
}  // namespace builtins
