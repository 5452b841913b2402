/*
 * Carries out the launcher's actions on a Linux desktop. A shell line first goes to
 * system_action_equivalent, which compares it with a fixed table and two volume patterns; only a
 * line without an equivalent is handed to sh. Matching is exact, so one extra space is enough to
 * send a line to the shell. The remaining actions are passed on to other platform functions.
 */
#include "platform/system_actions.h"

#include <array>
#include <charconv>

#include "platform/preferences.h"
#include "platform/shell/plugins/opener.h"

namespace platform {
namespace {

// One line and the command that replaces it. An empty entry in args means no argument.
struct Fixed {
  std::string_view line;
  std::string_view program;
  std::array<std::string_view, 2> args;
};

constexpr Fixed kFixed[] = {
    {"pmset sleepnow", "systemctl", {"suspend", {}}},
    {"osascript -e 'tell application \"System Events\" to restart'", "systemctl", {"reboot", {}}},
    {"osascript -e 'tell application \"System Events\" to shut down'", "systemctl", {"poweroff", {}}},
    {"osascript -e 'tell application \"System Events\" to keystroke \"q\" using {control down, command down}'",
     "loginctl",
     {"lock-session", {}}},
    {"osascript -e 'tell application \"ScreenSaverEngine\" to activate'", "xdg-screensaver", {"activate", {}}},
    {"osascript -e 'tell application \"Finder\" to empty trash'", "gio", {"trash", "--empty"}},
};

// Both prefixes end just before the value, so what follows must be the value and the closing
// quote.
constexpr std::string_view kMuted = "osascript -e 'set volume output muted ";
constexpr std::string_view kVolume = "osascript -e 'set volume output volume ";

class DesktopSystemActions final : public SystemActions {
 public:
  sorvane::Result<ExitStatus> run_line(std::string_view line) override {
    Command command = system_action_equivalent(line).value_or(Command{"sh", {"-c", std::string(line)}});
    auto child = start_program(command, StartOptions{});
    if (!child) return sorvane::err(child.error());
    // A command that ran and failed is still a result with its exit status; the error is kept for
    // one that could not be started.
    return child->wait();
  }
  sorvane::Result<void> open(std::string_view target) override { return shell::plugins::open_with_system(target); }
  sorvane::Result<void> open_settings_panel(const SettingsPanel& panel) override {
    auto command = settings_panel_command(panel, current_desktop_family());
    if (!command) return sorvane::err(std::string(kNoSettingsPanel));
    auto child = start_program(*command, StartOptions{.out = Stdio::Null, .err = Stdio::Null});
    if (!child) return sorvane::err(child.error());
    // Success means only that the program started; its exit status is not looked at.
    return sorvane::ok();  // the dropped child is reaped in the background
  }
  sorvane::Result<std::string> toggle_dark_mode() override { return toggle_interface_style(); }
  EjectReport eject_disks() override { return eject_removable_mounts(); }
  sorvane::Result<RecordingChange> toggle_screen_recording() override { return platform::toggle_screen_recording(); }
};

}  // namespace

std::optional<Command> system_action_equivalent(std::string_view line) {
  for (const Fixed& f : kFixed) {
    if (line != f.line) continue;
    Command c{std::string(f.program)};
    // Skipping empty slots gives "systemctl suspend" one argument instead of a second, empty one.
    for (auto a : f.args)
      if (!a.empty()) c.args.emplace_back(a);
    return c;
  }
  if (line == std::string(kMuted) + "true'" || line == std::string(kMuted) + "false'")
    return Command{"pactl", {"set-sink-mute", "@DEFAULT_SINK@", line.ends_with("true'") ? "1" : "0"}};
  if (line.starts_with(kVolume) && line.ends_with('\'')) {
    // Cuts "50" out of "... volume 50'". The length cannot wrap below zero: the prefix ends in a
    // space, so the closing quote always lies after it.
    std::string_view number = line.substr(kVolume.size(), line.size() - kVolume.size() - 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must fill the whole text and be at most 100: "50; rm x" stops at the semicolon
    // and "500" is too large, so both yield no equivalent. The argument is rebuilt from the parsed
    // value, so "007" becomes "7%".
    if (ec == std::errc() && end == number.data() + number.size() && !number.empty() && value <= 100)
      return Command{"pactl", {"set-sink-volume", "@DEFAULT_SINK@", std::to_string(value) + "%"}};
  }
  return std::nullopt;
}

SystemActions& desktop_system_actions() {
  static DesktopSystemActions actions;
  return actions;
}

}  // namespace platform
