/*
 * Turns the shell's run events into the program's start, its first-run window, its log lines and
 * its clean-up. handle_run_event builds one ReadyContext at the first event and passes it to
 * handle_run_event_with, which switches on the event's kind. For Ready it calls
 * run_ready_sequence, which reaches the rest of the program through the context, so tests can
 * replace those parts. The order in the sequence carries meaning: the permissions answer decides
 * the scan, the scan and the catalogue feed the index, and the lifecycle's Ready steps need that
 * index.
 */
#include "app/ready_sequence.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "app/app_setup.h"
#include "app/memory_relief.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_mirrors.h"
#include "builtins/catalog.h"
#include "builtins/catalog_index.h"
#include "clipboard/clipboard.h"
#include "config/app_context.h"
#include "custom_commands/instant_send_actions.h"
#include "items/apple_shortcuts.h"
#include "items/item_index_start.h"
#include "mdb/databases.h"
#include "permissions/permission_status.h"
#include "platform/desktop_entries.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/screen_recording.h"
#include "platform/start_times.h"
#include "platform/shell/plugins/deep_link.h"
#include "realms/realms.h"
#include "runtime/activation_policy.h"
#include "runtime/cells.h"
#include "runtime/fatal.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "search/item_query.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"

namespace app {
namespace {

using platform::shell::RunEvent;

// The default argument is evaluated where debug_line is called, so the prefix names the file, line
// and column of the event's case and not of this function. Pass `where` only to name another
// place.
void debug_line(std::ostream& err, std::string_view name, const std::string& value,
                std::source_location where = std::source_location::current()) {
  err << '[' << where.file_name() << ':' << where.line() << ':' << where.column() << "] " << name << " = " << value
      << std::endl;
}

// The launcher start of a run after the first one.
void start_launcher(const ReadyContext& c) {
  c.set_activation_policy("accessory");
  // Only starts the registration and returns at once, so the panel does not wait for it.
  c.spawn_shortcut_registration();
  // The argument is `show_now`: a login start with "--autostart" passes false, which creates the
  // panel but keeps it hidden.
  c.create_main_panel(!started_by_login_item(c.arguments()));
}

}  // namespace

// Compares whole arguments at any position: {"--automation", "--autostart"} matches,
// "--autostart=1" does not, and an empty list gives false.
bool started_by_login_item(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments)
    if (argument == kAutostartArgument) return true;
  return false;
}

void run_ready_sequence(const ReadyContext& c) {
  auto& out = *c.out;
  // The steps below are timed one after the other.
  std::optional<platform::StartStep> step;
  // The old step is destroyed before the new one is built, so two timed steps never overlap.
  const auto next = [&step](std::string_view name) {
    step.reset();
    step.emplace(name);
  };
  // The permissions program (step 4) runs beside steps 0-3.
  auto full_disk_access = std::async(std::launch::async, c.full_disk_access);
  next("settings and tray");
  // `settings` owns the read lock and `s` refers into it, so it must live to the end of the
  // function. Releasing it early would leave `s` without its guard.
  auto settings = c.settings->read();
  if (!settings) runtime::fatal(application_settings::describe(settings.error()));
  const auto& s = **settings;

  realms::DEFAULT_REALM.create();
  // Both mirrors are stored whether the setting is on or off, so an off setting also clears a flag
  // that was set before. This comes before the first-run branch and so applies to first runs too.
  application_settings::ICLOUD_INDEXING.store(s.icloudDriveIndexed, std::memory_order_release);
  application_settings::CLOUD_STORAGE_INDEXING.store(s.cloudStorageIndexed, std::memory_order_release);

  // A tray that cannot be built leaves the start as it is.
  if (s.menuBarIcon) (void)c.build_tray(c.load_launcher_shortcut());

  if (!s.clipboardHistoryEnabled) {
    c.clipboard_history_off();
    out << "Clipboard History disabled" << std::endl;
  }

  next(s.onboardingComplete ? "launcher" : "first-run window");
  if (!s.onboardingComplete) {
    // Set before the window opens, because the Reopen event brings the window back only while this
    // flag is true.
    runtime::ONBOARDING_IN_PROGRESS.store(true, std::memory_order_release);
    out << "All specified permissions for " << c.app_identifier << " have been cleared successfully." << std::endl;
    c.open_onboarding_window();
  } else {
    start_launcher(c);
  }

  next("permissions wait");
  // get() stands on the left of && so that it is called on a first run too, and the wait is over
  // before the scan in either case. With access granted but the first run not completed the result
  // is false, and Downloads stays out.
  const bool downloads_allowed = full_disk_access.get() && s.onboardingComplete;
  auto home = c.home();
  if (!home) runtime::fatal("home folder not found: " + home.error());
  next("applications scan");
  const auto applications = c.scan(items::application_scan_roots(*home, downloads_allowed, c.fixed_roots));
  next("built-in catalogue");
  const auto catalogue = c.builtin_catalog();
  next("item index");
  // The callback holds `catalogue` by reference, so it may be called only while this function is
  // still running. The result says whether the commands can be found, and is kept for the last
  // line of the sequence.
  const bool commands_visible = items::start_item_index(
      applications, *c.cells, *c.err, search::warm_item_searcher, c.kept_item_index,
      [&catalogue](const items::SearchFields& fields, std::vector<sorvane::DefaultDocument>& documents) {
        builtins::append_builtin_catalogue_documents(catalogue, fields, documents);
      });

  next("instant-send actions and shortcuts");
  c.reconcile_instant_send_actions();
  c.import_apple_shortcuts();
  // Ends the timed step here, so the lifecycle's Ready steps are not counted as part of the
  // actions and shortcuts.
  step.reset();
  // Has to follow start_item_index, because steps registered for Ready use the index handles it
  // publishes.
  c.lifecycle->run(runtime::Phase::Ready);
  next("memory relief");
  c.start_memory_relief();
  step.reset();
  if (commands_visible)
    platform::log_stream(platform::LogLevel::Info, out) << builtins::kCommandsInitialized << std::endl;
}

void handle_run_event_with(const ReadyContext& c, platform::shell::AppHandle&, const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::Ready: {
      {
        // The inner scope ends this timer before the times are taken below; otherwise the line
        // would be put together while the whole sequence was still being timed.
        platform::StartStep step("ready sequence");
        run_ready_sequence(c);
      }
      if (const auto times = platform::take_start_times_line(); !times.empty()) *c.out << times << std::endl;
      break;
    }
    case RunEvent::Kind::Reopen:
      // Both conditions are needed: after the first run, or with a window still visible, Reopen
      // does nothing here.
      if (!event.has_visible_windows && runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) {
        c.open_onboarding_window();
      }
      break;
    case RunEvent::Kind::Resumed: *c.out << "Vantrel resumed" << std::endl; break;
    case RunEvent::Kind::Opened: debug_line(*c.err, "urls", nlohmann::json(event.urls).dump(4)); break;
    case RunEvent::Kind::ExitRequested:
      // An exit code of 0 is written as "Some(0)" and a missing one as "None", so the two can be
      // told apart in the log.
      debug_line(*c.err, "code", event.exit_code ? "Some(" + std::to_string(*event.exit_code) + ")" : "None");
      break;
    case RunEvent::Kind::Exit:
      debug_line(*c.err, "run_event", "Exit");
      // The member may be left unset, and calling an empty std::function throws, so it is tested
      // first. It runs on Exit and not on ExitRequested, which may still be turned down.
      if (c.stop_screen_recording) c.stop_screen_recording();
      break;
    case RunEvent::Kind::Window: break;
  }
}

// Several members capture `app` by reference, so it must outlive the returned context. The
// services are looked up when a member is called, not while the context is being built.
ReadyContext program_ready_context(platform::shell::AppHandle& app) {
  ReadyContext c;
  c.settings = &application_settings::APP_SETTINGS;
  c.lifecycle = &program_lifecycle();
  c.cells = &items::item_index_cells();
  c.clipboard_history_off = [&app] {
    clipboard::clipboard_state(program_services(app)).history_on.store(false, std::memory_order_release);
  };
  c.app_identifier = app.identity().identifier;
  c.arguments = [] { return platform::shell::plugins::process_arguments(); };
  c.load_launcher_shortcut = [] { return window::load_launcher_shortcut(); };
  c.build_tray = [](const std::optional<std::string>& accelerator) { return window::build_tray(accelerator); };
  c.open_onboarding_window = [] { window::open_onboarding_window(); };
  c.set_activation_policy = [](std::string_view policy) { runtime::set_activation_policy(policy); };
  c.spawn_shortcut_registration = [&app] { shortcut_handler::spawn_shortcut_registration(program_services(app)); };
  c.create_main_panel = [](bool show_now) { window::create_main_panel(show_now); };
  c.full_disk_access = [] { return permissions::start_permission_status().full_disk_access; };
  c.home = [] { return platform::paths().home_dir(); };
  c.fixed_roots = items::default_fixed_scan_roots();
  c.scan = [](const std::vector<items::ScanRoot>& roots) {
    return items::scan_installed_applications(roots, platform::application_folders(),
                                              platform::log_stream(platform::LogLevel::Warning, std::cerr));
  };
  // If the folder cannot be resolved the path stays empty, and the index is then made afresh at
  // every start.
  if (auto kept = platform::paths().resolve(platform::Folder::AppData, "item-index")) c.kept_item_index = *kept;
  c.reconcile_instant_send_actions = [] { custom_commands::reconcile_instant_send_actions(); };
  // The result is dropped on purpose of the cast, so a failed import does not stop the start.
  c.import_apple_shortcuts = [] { (void)items::index_apple_shortcuts(mdb::SHORTCUTS_DB); };
  // The relief reaches the item index through the hooks the setup bound.
  c.start_memory_relief = [] { start_memory_relief().detach(); };
  c.builtin_catalog = [&app] {
    config::SemVer version;
    (void)config::parse_semver(app.identity().version, version);
    return builtins::builtin_catalog(version);
  };
  c.stop_screen_recording = [] {
    // The line is printed only when stopping gave back a file, so an end without a recording
    // prints nothing.
    if (auto file = platform::stop_screen_recording()) {
      platform::log_stream(platform::LogLevel::Info, std::cout)
          << "Screen recording saved to " << file->string() << std::endl;
    }
  };
  return c;
}

void handle_run_event(platform::shell::AppHandle& app, const RunEvent& event) {
  // Built once, from the `app` of the first event, and reused for all later ones. A different
  // handle passed later would not change what the context reaches.
  static const ReadyContext context = program_ready_context(app);
  handle_run_event_with(context, app, event);
}

}  // namespace app
