/*
 * Drives the system commands through recording fakes and compares what reached them with what each
 * name should cause. Fixture builds a context whose actions, windows and callbacks write into its
 * own lists, and its run method sends an item through run_builtin_system_command. Most tests use
 * it; the shell step's test runs a real shell to get real exit codes and signals. Expected lists
 * are compared in order, so they also pin the sequence of effects.
 */
#include "builtins/system_commands.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake_front_windows.h"
#include "platform/system_actions_test_support.h"
#include "runtime/thread_stop_test_support.h"

namespace builtins {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Lines, opened folders and panels are kept by `actions`, window requests by `windows`, and the
// plain callbacks by `calls`.
struct Fixture {
  platform::testing::RecordingSystemActions actions;
  platform::FakeFrontWindows windows;
  std::ostringstream out, err;
  Lines calls, notices;
  // The callbacks capture `this` and the context points at the members, so a context must not
  // outlive its fixture. Each call returns a fresh one that still writes to the same lists.
  SystemCommandContext context() {
    SystemCommandContext c;
    c.actions = &actions;
    c.windows = &windows;
    // The space and the apostrophe would show up in the opened folder if the path were quoted or
    // escaped on the way.
    c.home_folder = [] { return sorvane::Result<std::string>("/home/a b'c"); };
    c.trash_folder = [] { return sorvane::Result<std::string>("/home/a b'c/.local/share/Trash/files"); };
    c.crash_folder = [] { return sorvane::Result<std::string>("/data/crash"); };
    c.pick_color = [this] { calls.push_back("pick color"); };
    c.download_audio = [this] { calls.push_back("download audio"); };
    c.download_video = [this] { calls.push_back("download video"); };
    c.quit_app = [this] { calls.push_back("quit"); };
    // Fails by default, which gives the printed error something to show; the success case replaces
    // this callback.
    c.check_for_updates = [this] {
      calls.push_back("update");
      return sorvane::Result<void>(sorvane::err(std::string("offline")));
    };
    c.notify = [this](std::string text) { notices.push_back(std::move(text)); };
    c.out = &out;
    return c;
  }
  // Fills in the origin only if the test gave none, so that tests can try others. The name always
  // comes from the argument.
  void run(const std::string& name, json extra = json::object()) {
    extra["name"] = name;
    if (!extra.contains("origin")) extra["origin"] = "vantrel";
    run_builtin_system_command(extra, context());
  }
};

TEST(BuiltinSystemCommands, EachNameRunsItsAction) {
  struct Case {
    std::string name;
    Lines lines;   // shell lines run
    Lines opened;  // folders opened
    Lines calls;   // other facilities, the window manager's requests last
  };
  const std::string events = "osascript -e 'tell application \"System Events\" to ";
  const Case cases[] = {
      {"Sleep", {"pmset sleepnow"}, {}, {}},
      {"File Manager", {}, {"/home/a b'c"}, {}},
      {"Finder", {}, {"/home/a b'c"}, {}},
      {"Restart", {events + "restart'"}, {}, {}},
      {"Shutdown", {events + "shut down'"}, {}, {}},
      {"Open Trash", {}, {"/home/a b'c/.local/share/Trash/files"}, {}},
      {"Pick Color", {}, {}, {"pick color"}},
      {"Empty Trash", {"osascript -e 'tell application \"Finder\" to empty trash'"}, {}, {}},
      {"Lock Screen", {events + "keystroke \"q\" using {control down, command down}'"}, {}, {}},
      {"Screen Saver", {"osascript -e 'tell application \"ScreenSaverEngine\" to activate'"}, {}, {}},
      {"Quit Vantrel", {}, {}, {"quit"}},
      {"Download Video", {}, {}, {"download video"}},
      {"Download Audio", {}, {}, {"download audio"}},
      {"Check for updates", {}, {}, {"update"}},
      {"Vantrel Crash Reports", {}, {"/data/crash"}, {}},
      {"Hide all apps except focused app", {}, {}, {"hide others"}},
      // Nothing happens for these.
      {"Toggle Vantrel in Dock", {}, {}, {}},
      {"Clear Clipboard History", {}, {}, {}},
      {"Set Audio Device", {}, {}, {}},
      {"sleep", {}, {}, {}},
  };
  // A new fixture per case keeps one action's records out of the next comparison.
  for (const auto& c : cases) {
    Fixture f;
    // "Set Audio Device" alone gets the path "Volume", so it reaches the catalog lookup and must
    // still run nothing. The empty path keeps the other names away from that fallback, and "sleep"
    // shows that names are case-sensitive.
    f.run(c.name, {{"path", c.name == "Set Audio Device" ? "Volume" : ""}});
    EXPECT_EQ(f.actions.lines(), c.lines) << c.name;
    EXPECT_EQ(f.actions.opened(), c.opened) << c.name;
    // Added after the action has run, so window requests follow the callbacks in the combined
    // list.
    for (const auto& request : f.windows.requests()) f.calls.push_back(request);
    EXPECT_EQ(f.calls, c.calls) << c.name;
  }
  Fixture dark;
  dark.run("Toggle Dark/Light Mode");
  // The switch must go through its own action; the next check makes sure no shell line ran as
  // well.
  EXPECT_EQ(dark.actions.calls(), Lines{"toggle dark mode"});
  EXPECT_TRUE(dark.actions.lines().empty());
}

TEST(BuiltinSystemCommands, HidingOthersWithoutADisplaySaysSo) {
  Fixture f;
  f.windows.set_failure("cannot open the X display");
  f.run("Hide all apps except focused app");
  EXPECT_EQ(f.notices, Lines{"Could not hide the other applications: cannot open the X display"});
}

TEST(BuiltinSystemCommands, RowsWithoutALinuxCounterpartSaySoAndSoundSettingsOpensItsPanel) {
  Fixture f;
  f.run("Airdrop", {{"path", "Airdrop"}});
  f.run("Toggle macOS Dock", {{"path", "Mac Setting"}});
  // The item brings a command of its own, which must be ignored: no line is run, and the panel
  // pair is recorded as GNOME's and KDE's names joined by a bar.
  f.run("Sound Settings",
        {{"path", "Volume"}, {"command", "open \"x-apple.systempreferences:com.apple.preference.sound\""}});
  EXPECT_TRUE(f.actions.lines().empty());
  EXPECT_EQ(f.actions.panels(), Lines{"sound|kcm_pulseaudio"});
  // Makes the fake refuse to open panels, so a row that has a panel still ends in the notice.
  f.actions.panels_open = false;
  f.run("Sound Settings", {{"path", "Volume"}});
  EXPECT_EQ(f.notices, (Lines{"Airdrop is not available on Linux", "Toggle macOS Dock is not available on Linux",
                              "No settings panel for Sound Settings on this desktop"}));
}

TEST(BuiltinSystemCommands, EjectAndScreenRecordingSayWhatHappened) {
  Fixture f;
  // The report is still empty here, which leads to "No disk to eject".
  f.run("Eject All Disks");
  // The first list holds what was ejected, the second what failed. The stick brings no notice, the
  // phone brings one.
  f.actions.eject_report = {{"USB Stick"}, {"Phone: device busy"}};
  f.run("Eject All Disks");
  // The first run starts a recording and the second stops it, giving the two different notices
  // that name the same file.
  f.run("Start new screen recording");
  f.run("Start new screen recording");
  f.actions.start_error = "ffmpeg is not installed";
  f.run("Start new screen recording");
  EXPECT_EQ(f.actions.calls(), (Lines{"eject disks", "eject disks", "toggle screen recording",
                                      "toggle screen recording", "toggle screen recording"}));
  EXPECT_TRUE(f.actions.lines().empty());
  EXPECT_EQ(f.notices, (Lines{"No disk to eject", "Could not eject Phone: device busy",
                              "Recording the screen into /videos/Screen recording.mkv. Run Start new screen "
                              "recording again to stop",
                              "Screen recording saved to /videos/Screen recording.mkv",
                              "Screen recording is not available: ffmpeg is not installed"}));
}

TEST(BuiltinSystemCommands, AnotherOriginDoesNothing) {
  // "Vantrel" differs from the accepted origin by its capital letter alone, and "" is present but
  // empty, so run leaves it as it is.
  for (std::string origin : {"user", "Vantrel", ""}) {
    Fixture f;
    f.run("Sleep", {{"origin", origin}});
    EXPECT_TRUE(f.actions.lines().empty()) << origin;
  }
}

// Four items, two lines: the first runs the catalog's line and not its own `touch`, the second
// needs no command from the page, "Made Up" has no entry, and the last has a known command but the
// wrong path.
TEST(BuiltinSystemCommands, VolumeItemsRunOnlyTheBuiltInCommandOfTheirName) {
  Fixture f;
  f.run("Set Volume to 50%", {{"path", "Volume"}, {"command", "touch /tmp/x"}});
  f.run("Mute volume", {{"path", "Volume"}});
  f.run("Made Up", {{"path", "Volume"}, {"command", "touch /tmp/x"}});
  f.run("Set Volume to 75%", {{"path", "Mac Setting"}, {"command", "osascript -e 'set volume output volume 75'"}});
  EXPECT_EQ(f.actions.lines(),
            (Lines{"osascript -e 'set volume output volume 50'", "osascript -e 'set volume output muted true'"}));
}

TEST(BuiltinSystemCommands, TheUpdateCheckReportsItsOutcome) {
  Fixture f;
  f.run("Check for updates");
  // Changing this copy leaves the fixture alone, yet its `out` is still the fixture's stream, so
  // both outcomes end up in one text.
  auto c = f.context();
  c.check_for_updates = [] { return sorvane::Result<void>(sorvane::ok()); };
  check_for_updates_now(c);
  EXPECT_EQ(f.out.str(), "Update check failed: offline\nUpdate check completed successfully\n");
}

TEST(BuiltinSystemCommands, TheShellStepReportsAnExitCodeOrASignal) {
  SystemCommandContext c;  // the real shell
  std::ostringstream out;
  c.out = &out;
  c.home_folder = [] { return sorvane::Result<std::string>("/tmp"); };
  run_shell_step("exit 0", c);
  run_shell_step("exit 1", c);
  // $$ is the shell's own pid, so the shell dies by a signal and has no exit code, which prints
  // "None". "exit 0" and the empty line print nothing.
  run_shell_step("kill -KILL $$", c);
  run_shell_step("", c);
  EXPECT_EQ(out.str(), "COMMAND_ERR_B status: Some(1)\nCOMMAND_ERR_B status: None\n");
}

using runtime::testing::stops_thread;

TEST(BuiltinSystemCommands, AShellThatCannotStartStopsTheTask) {
  Fixture f;
  // The same setting that made the recording fail also makes the fake's shell fail to start.
  f.actions.start_error = "no shell";
  EXPECT_TRUE(stops_thread([&] { f.run("Sleep"); }));
  // A number is no text name. The item has no origin either, so stopping here shows that the name
  // is checked first.
  EXPECT_TRUE(stops_thread([&] { run_builtin_system_command(json{{"name", 3}}, f.context()); }));
}

TEST(QuitAllApplications, AsksTheWindowManagerOrSaysWhyItCannot) {
  platform::FakeFrontWindows windows;
  std::ostringstream err;
  quit_all_applications(err, windows);
  windows.set_failure("cannot open the X display");
  quit_all_applications(err, windows);
  // The request is recorded even when it fails, so there are two requests but one error line, from
  // the second call.
  EXPECT_EQ(windows.requests(), (Lines{"close all", "close all"}));
  EXPECT_EQ(err.str(), "Failed to quit all applications: cannot open the X display\n");
}

}  // namespace
}  // namespace builtins
