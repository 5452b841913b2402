#pragma once
// The program's run-event callback (RunOptions::on_run_event).
//
// Ready brings the application up, on the main thread, holding the settings
// read lock from its first step to its last (nothing inside may ask for the
// write lock; page commands served on the main thread wait until it ends):
//
//    0. the default-realm slot exists; the cloud-folder mirrors copy the
//       record;
//    1. the tray, when "menuBarIcon" is on;
//    2. "clipboardHistoryEnabled" off: the clipboard's history_on cleared,
//       "Clipboard History disabled";
//    3. first run: ONBOARDING_IN_PROGRESS set, the "cleared successfully"
//       line, the first-run window, and nothing else of the interface;
//       otherwise the accessory policy, the shortcut registration on the
//       pool and the launcher panel, shown unless an argument is exactly
//       "--autostart" (the login item's start);
//    4. the start's permissions report (waited for from step 0 on a thread
//       of its own, beside steps 0-3): Downloads joins the scan and the Applications watcher only
//       with full disk access after the first run;
//    5. the application scan (bundles and desktop entries, items/app_scan.h)
//       and the item index (items/item_index_start.h) over the applications
//       and the built-in catalogue (builtins/catalog_index.h), kept together
//       between starts;
//    6. the repair of the user's instant-send actions;
//    7. the Apple Shortcuts import;
//    8. the lifecycle's Ready steps (the Applications watcher, the folder
//       navigation index: work that uses the published index handles);
//    9. the memory-relief thread;
//   10. "Vantrel Commands initialized successfully" when the published
//       reader sees the catalogue.
// Then, when VANTREL_START_TIMES asks for it, the line of the start's timed
// steps (platform/start_times.h) on the output stream.
//
// Reopen without a visible window shows the first-run window again while the
// first run is on. Resumed prints "Vantrel resumed"; Opened, ExitRequested
// and Exit write a debug line naming the value on standard error. Other
// events are ignored.
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/app_scan.h"
#include "items/item_index_cells.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/events.h"
#include "sorvane-common/result.h"

namespace application_settings {
class SettingsCell;
}
namespace runtime {
class Lifecycle;
}

namespace app {

inline constexpr std::string_view kAutostartArgument = "--autostart";

// Everything the callback reaches; program_ready_context() gives the
// program's own, tests give fakes.
struct ReadyContext {
  application_settings::SettingsCell* settings = nullptr;
  runtime::Lifecycle* lifecycle = nullptr;
  items::ItemIndexCells* cells = nullptr;
  // Switches the clipboard's history off (ClipboardState::history_on).
  std::function<void()> clipboard_history_off;
  std::string app_identifier;
  // The process's arguments.
  std::function<std::vector<std::string>()> arguments;
  std::function<std::optional<std::string>()> load_launcher_shortcut;
  std::function<sorvane::Result<void>(const std::optional<std::string>&)> build_tray;
  std::function<void()> open_onboarding_window;
  std::function<void(std::string_view)> set_activation_policy;
  // Starts the shortcut registration elsewhere and returns at once.
  std::function<void()> spawn_shortcut_registration;
  std::function<void(bool show_now)> create_main_panel;
  // Whether full disk access is granted (a failing program says no).
  std::function<bool()> full_disk_access;
  std::function<sorvane::Result<std::filesystem::path>()> home;
  std::vector<items::ScanRoot> fixed_roots;
  std::function<std::vector<items::AppRecord>(const std::vector<items::ScanRoot>&)> scan;
  // Where the item index's start keeps its index for the next start; empty,
  // every start makes it afresh.
  std::filesystem::path kept_item_index;
  std::function<void()> reconcile_instant_send_actions;
  std::function<void()> import_apple_shortcuts;
  std::function<void()> start_memory_relief;
  std::function<nlohmann::json()> builtin_catalog;
  // At the program's end: stops a screen recording it started.
  std::function<void()> stop_screen_recording;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The program's context over `app`.
ReadyContext program_ready_context(platform::shell::AppHandle& app);

// Whether one argument is exactly the login item's.
bool started_by_login_item(const std::vector<std::string>& arguments);

void run_ready_sequence(const ReadyContext& context);

void handle_run_event_with(const ReadyContext& context, platform::shell::AppHandle& app,
                           const platform::shell::RunEvent& event);

// The program's callback (builds its context at the first event).
void handle_run_event(platform::shell::AppHandle& app, const platform::shell::RunEvent& event);

}  // namespace app
