/*
 * Carries out a built-in item's action by comparing its name with fixed strings and handing the
 * work to the context's actions, windows or callbacks. run_builtin_system_command validates the
 * item and the home folder, then dispatches; shell lines go through run_shell_step, and several
 * other outcomes reach the user through send_notice. A name without a branch of its own can still
 * run a catalog command if its path is "Volume". program_system_command_context wires the context
 * to the real program.
 */
#include "builtins/system_commands.h"

#include <iostream>
#include <optional>

#include "builtins/catalog.h"
#include "builtins/download_video.h"
#include "builtins/item_keys.h"
#include "builtins/settings_panes.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell/plugins/desktop_entry.h"
#include "runtime/context_streams.h"
#include "runtime/fatal.h"
#include "runtime/notices.h"
#include "runtime/services.h"

namespace builtins {
namespace {

using nlohmann::json;

// The compiled-in command of the built-in "Volume" entry named `name`.
std::optional<std::string> volume_command(const std::string& name) {
  // Built on the first call and kept, so later lookups just scan it. Initialising a local static
  // is thread-safe, which matters for calls from pool tasks.
  static const json catalog = builtin_catalog(config::SemVer{});
  for (const json& r : catalog) {
    // operator[] on a const object requires the key to exist, so catalog entries must have a
    // "name".
    if (r["name"] != name) continue;
    // The first entry with the name decides: if it has another path or no command, the search ends
    // there.
    if (r.value("path", "") != "Volume" || !r.contains("command")) return std::nullopt;
    return r["command"].get<std::string>();
  }
  return std::nullopt;
}

// Opens a folder the context resolves; a folder that cannot be found ends
// the action without effect.
void open_folder(const std::function<sorvane::Result<std::string>()>& folder, const SystemCommandContext& c) {
  if (!folder) return;
  auto path = folder();
  if (!path) return;
  // open reports no exit code, so the status is always printed as 1.
  if (auto opened = c.actions->open(*path); !opened) runtime::out_of(c) << "COMMAND_ERR_B status: Some(1)" << std::endl;
}

// Calling an empty std::function throws std::bad_function_call; the check turns an unset callback
// into a no-op.
void call(const std::function<void()>& f) {
  if (f) f();
}

void send_notice(const SystemCommandContext& c, std::string text) {
  if (c.notify) return c.notify(std::move(text));
  runtime::emit_notification(std::move(text));
}

// Opens the row's settings panel, or says that nothing opens it here.
void open_panel(const std::string& name, const SystemCommandContext& c) {
  const platform::SettingsPanel* panel = settings_panel_of(name);
  // A name without a table row and a panel that fails to open end in the same notice.
  if (panel && c.actions->open_settings_panel(*panel)) return;
  send_notice(c, no_settings_panel_notice(name));
}

void eject_all(const SystemCommandContext& c) {
  // Failures get one notice apiece and successes none. With "USB Stick" ejected and "Phone: device
  // busy" failed, the one notice is "Could not eject Phone: device busy".
  const platform::EjectReport report = c.actions->eject_disks();
  for (const std::string& failure : report.failed) send_notice(c, "Could not eject " + failure);
  if (report.ejected.empty() && report.failed.empty()) send_notice(c, "No disk to eject");
}

// One action both starts and stops: `started` tells which of the two this call did, and `file`
// names the recording in either case.
void toggle_recording(const SystemCommandContext& c) {
  auto change = c.actions->toggle_screen_recording();
  if (!change) return send_notice(c, "Screen recording is not available: " + change.error());
  if (change->started) {
    send_notice(
        c, "Recording the screen into " + change->file.string() + ". Run Start new screen recording again to stop");
  } else {
    send_notice(c, "Screen recording saved to " + change->file.string());
  }
}

void hide_other_applications(const SystemCommandContext& c) {
  if (auto hidden = c.windows->hide_other_applications(); !hidden) {
    send_notice(c, "Could not hide the other applications: " + hidden.error());
  }
}

}  // namespace

void run_shell_step(std::string_view line, const SystemCommandContext& c) {
  if (line.empty()) return;
  auto status = c.actions->run_line(line);
  // The lines below dereference `status`, so they rely on fatal not returning.
  if (!status) runtime::fatal("COMMAND_ERR Failed run command");
  // Failure of the line itself is printed and goes no further; the caller cannot tell it from
  // success.
  if (status->success()) return;
  runtime::out_of(c) << "COMMAND_ERR_B status: "
                     << (status->code ? "Some(" + std::to_string(*status->code) + ")" : std::string("None"))
                     << std::endl;
}

void check_for_updates_now(const SystemCommandContext& c) {
  if (!c.check_for_updates) return;
  if (auto checked = c.check_for_updates(); checked) {
    runtime::out_of(c) << "Update check completed successfully" << std::endl;
  } else {
    runtime::out_of(c) << "Update check failed: " << checked.error() << std::endl;
  }
}

// The checks run in a fixed order: name, home folder, origin. A missing home folder therefore
// stops the task even for an item of another origin or an action that needs no folder.
void run_builtin_system_command(const json& item, const SystemCommandContext& c) {
  const auto name = text_member(item, "name");
  if (!name) runtime::fatal("the built-in item has no text name");
  if (!c.home_folder) runtime::fatal("the home folder cannot be resolved");
  const auto home = c.home_folder();
  if (!home) runtime::fatal(home.error());
  // An absent origin counts as a different one, and the comparison is case-sensitive.
  if (text_member(item, "origin") != "vantrel") return;

  const std::string& n = *name;
  if (n == "Sleep") return run_shell_step(kSleepLine, c);
  // "Finder" is the name rows of earlier versions carry (command history).
  if (n == "File Manager" || n == "Finder") return open_folder([&] { return sorvane::Result<std::string>(*home); }, c);
  if (n == "Restart") return run_shell_step("osascript -e 'tell application \"System Events\" to restart'", c);
  // Answered before the fallback at the end, so these names give a notice whatever path the item
  // carries.
  if (n == "Airdrop" || n == "Toggle macOS Dock") return send_notice(c, n + " is not available on Linux");
  if (n == "Shutdown") return run_shell_step("osascript -e 'tell application \"System Events\" to shut down'", c);
  if (n == "Open Trash") return open_folder(c.trash_folder, c);
  if (n == "Pick Color") return call(c.pick_color);
  if (n == "Empty Trash") return run_shell_step("osascript -e 'tell application \"Finder\" to empty trash'", c);
  if (n == "Lock Screen") return run_shell_step(kLockScreenLine, c);
  if (n == "Screen Saver") return run_shell_step(kScreenSaverLine, c);
  if (n == "Quit Vantrel") return call(c.quit_app);
  if (n == "Download Video") return call(c.download_video);
  if (n == "Download Audio") return call(c.download_audio);
  if (n == "Eject All Disks") return eject_all(c);
  if (n == "Check for updates") return check_for_updates_now(c);
  if (n == "Vantrel Crash Reports") return open_folder(c.crash_folder, c);
  if (n == "Toggle Dark/Light Mode") {
    if (auto toggled = c.actions->toggle_dark_mode(); !toggled)
      send_notice(c, "Could not switch between dark and light mode: " + toggled.error());
    return;
  }
  if (n == "Start new screen recording") return toggle_recording(c);
  if (n == "Hide all apps except focused app") return hide_other_applications(c);
  // Has to come before the "Volume" fallback, because an item of this name can carry that path and
  // would go to the catalog instead.
  if (n == "Sound Settings") return open_panel(n, c);

  // "Clear Clipboard History", "Toggle Vantrel in Dock" and every other name:
  // a "Volume" item runs the command of the built-in entry of its name. The
  // page's own `command` is never run: the page would pick the shell line.
  if (text_member(item, "path") != "Volume") return;
  // An unknown name, or an entry without a command, ends here silently.
  if (auto line = volume_command(n)) run_shell_step(*line, c);
}

SystemCommandContext program_system_command_context(runtime::Services& services, Integrations integrations) {
  // Turns a path result into a text result and passes an error through unchanged, so the folder
  // callbacks share one type.
  auto text = [](sorvane::Result<std::filesystem::path> path) -> sorvane::Result<std::string> {
    if (!path) return path.take_err();
    return path->string();
  };
  SystemCommandContext c;
  // The folders are resolved when the callback runs, not when the context is built, so an error
  // shows up at the action that needs the folder.
  c.home_folder = [text] { return text(platform::paths().home_dir()); };
  // With a data home of /d this gives /d/Trash/files.
  c.trash_folder = [text] {
    auto data = platform::shell::plugins::xdg_data_home();
    if (!data) return text(data.take_err());
    return text(*data / "Trash" / "files");
  };
  c.crash_folder = [text] { return text(platform::paths().resolve(platform::Folder::AppData, "crash")); };
  // Must be copied before `integrations` is moved from below, or the callback could be left empty.
  c.pick_color = integrations.pick_screen_color_to_clipboard;
  // Both downloads run the same checks; their lines go to standard output.
  auto media = program_video_download_context(services, std::move(integrations));
  // Each lambda keeps its own copy of `media`, so both work after this function has returned. The
  // third argument asks for audio.
  c.download_audio = [media] { download_video(media, std::cout, true); };
  c.download_video = [media] { download_video(media, std::cout); };
  c.quit_app = services.shutdown;
  c.check_for_updates = services.check_for_updates;
  return c;
}

// Success prints nothing, and the caller gets no result in either case.
void quit_all_applications(std::ostream& err, platform::FrontWindows& windows) {
  if (auto closed = windows.close_all_applications(); !closed) {
    err << "Failed to quit all applications: " << closed.error() << std::endl;
  }
}

}  // namespace builtins
