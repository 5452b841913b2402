#include "app/app_setup.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_data_layout.h"
#include "runtime/app_handle_cell.h"
#include "runtime/crash_report.h"
#include "runtime/hooks.h"
#include "app/deep_link_listener.h"
#include "runtime/launcher_toggle.h"
#include "app/locale_format.h"
#include "runtime/login_item.h"
#include "app/machine_info.h"
#include "runtime/notices.h"
#include "permissions/permission_status.h"
#include "settings/settings_file.h"
#include "runtime/cells.h"
#include "app/startup_settings.h"
#include "application_settings/application_settings.h"
#include "builtins/builtins.h"
#include "clipboard/clipboard.h"
#include "commands/commands.h"
#include "custom_commands/custom_commands.h"
#include "files/files.h"
#include "integrations/integrations.h"
#include "items/items.h"
#include "mdb/clipboard_db.h"
#include "mdb/databases.h"
#include "notifications/notifications.h"
#include "onboarding/onboarding.h"
#include "permissions/permissions.h"
#include "realms/realms.h"
#include "search/search.h"
#include "search/synonym_table.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/update_flow.h"
#include "app/shutdown.h"
#include "app/focus_refresh.h"
#include "app/launcher_portal_shortcut.h"
#include "app/lifecycle_events.h"
#include "app/post_mount.h"
#include "app/wiring.h"
#include "settings/settings.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"
#include "platform/display_session.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/program_stop.h"
#include "platform/start_times.h"

namespace app {
namespace {

// Stops the program with `what` and the names, joined by ", ", when there
// are any.
template <class Names>
void stop_naming_any(const std::string& what, const Names& names) {
  if (names.empty()) return;
  std::string joined;
  for (const auto& name : names) joined.append(joined.empty() ? "" : ", ").append(name);
  platform::stop_program(what + joined);
}

std::filesystem::path folder_or_stop(sorvane::Result<std::filesystem::path> folder) {
  if (!folder) platform::stop_program(folder.error());
  return std::move(folder).value();
}

void print_machine_info(const nlohmann::json& info, std::ostream& err,
                        std::source_location where = std::source_location::current()) {
  err << '[' << where.file_name() << ':' << where.line() << ':' << where.column() << "] mac_info = " << info.dump(4)
      << std::endl;
}

// What the services refer to, built once with them and kept for the
// program's life.
struct ServiceParts {
  mdb::Databases databases;
  application_settings::SettingChanges setting_changes;
  runtime::Lifecycle lifecycle;
  runtime::UpdateClientFactory update_client_factory;
};

ServiceParts& program_parts() {
  static auto* parts = new ServiceParts();
  return *parts;
}

// The user's key store lives as long as the program: its answer may come
// after the start (an unlock prompt answered later), on a thread of its own.
platform::KeyStore& program_key_store() {
  static auto* store = platform::make_system_key_store(platform::key_store_waits_from_environment()).release();
  return *store;
}

// Told once: a late "no key" may come before the start has looked.
std::once_flag history_not_saved_told;

// How the clipboard's open goes on without its key (mdb/clipboard_db.h):
// set before the open begins.
void set_program_clipboard_key_wait(std::ostream& out, std::ostream& err) {
  mdb::ClipboardKeyWait key_wait;
  key_wait.not_saved = [] {
    std::call_once(history_not_saved_told, [] { runtime::emit_notification(std::string(kHistoryNotSavedNotice)); });
  };
  // A key that comes after the start's notice and does not open the file:
  // the set-aside is told on its own.
  key_wait.set_aside = [](const std::filesystem::path& file, const std::filesystem::path& aside) {
    runtime::emit_notification(mdb::set_aside_notice({file, aside}));
  };
  key_wait.cell = &mdb::CLIPBOARD_DB;
  key_wait.out = &out;
  key_wait.err = &err;
  mdb::set_clipboard_key_wait(std::move(key_wait));
}

// The databases' opening begun beside the platform's start; the lines it
// prints wait here until the setup reaches its step.
struct EarlyOpening {
  std::ostringstream out;
  std::ostringstream err;
  std::optional<mdb::DatabasesOpening> opening;
  platform::Thread thread;
  bool taken = false;
  // The locale program, begun with them (when the programs' folder is
  // known); its lines wait here too.
  std::ostringstream locale_out;
  std::future<LocaleFormat> locale;
};

EarlyOpening* early_opening = nullptr;  // set once, on the main thread, before the setup

// Writes what the early opening printed so far (and forgets it).
void pass_on_early_lines(EarlyOpening& early, std::ostream& out, std::ostream& err) {
  out << early.out.str() << std::flush;
  err << early.err.str() << std::flush;
  early.out.str({});
  early.err.str({});
}

// One notice of several sentences.
std::string joined_notices(const std::vector<std::string>& texts) {
  std::string text;
  for (const auto& one : texts) text.append(text.empty() ? "" : " ").append(one);
  return text;
}

}  // namespace

runtime::Lifecycle& program_lifecycle() { return program_parts().lifecycle; }

void set_program_update_client_factory(runtime::UpdateClientFactory factory) {
  program_parts().update_client_factory = std::move(factory);
}

runtime::Services* program_services_if_built() { return runtime::program_services(); }

runtime::Services& program_services(platform::shell::AppHandle& app) {
  auto& parts = program_parts();
  static auto* services = [&] {
    auto* built = new runtime::Services{app,
                                        parts.databases,
                                        application_settings::APP_SETTINGS,
                                        parts.setting_changes,
                                        commands::command_registry(),
                                        runtime::blocking_pool(),
                                        parts.lifecycle,
                                        [] { runtime::exit_application(); }};
    built->shutdown = [&lifecycle = parts.lifecycle, &settings = built->settings] {
      shutdown_app(lifecycle, {.cell = &settings});
    };
    built->check_for_updates = [&parts] { return runtime::check_and_install_update(parts.update_client_factory); };
    runtime::publish_program_services(*built);
    return built;
  }();
  return *services;
}

void install_subsystems(runtime::Services& services) {
  // Each install is a timed step of the start.
  const auto install = [&services](std::string_view name, void (*install_one)(runtime::Services&)) {
    platform::StartStep step(name);
    install_one(services);
  };
  bind_lifecycle_events(services);
  install("install notifications", notifications::install_notifications);
  install("install permissions", permissions::install_permissions);
  install("install realms", realms::install_realms);
  install("install settings", settings::install_settings);
  install("install shortcut_handler", shortcut_handler::install_shortcut_handler);
  install("install clipboard", clipboard::install_clipboard);
  install("install items", items::install_items);
  install("install custom_commands", custom_commands::install_custom_commands);
  install("install search", search::install_search);
  install("install files", files::install_files);
  install("install builtins", builtins::install_builtins);
  install("install integrations", integrations::install_integrations);
  install("install onboarding", onboarding::install_onboarding);
  install("install window", window::install_window);
  // Who answers whom among them.
  install("wiring", wire_subsystems);
  install("install themes", application_settings::install_themes);
  install("install focus_refresh", install_focus_refresh);
  // Last: the post-mount thread starts after every other AfterMount step.
  install("install post_mount", install_post_mount);
}

void begin_opening_program_databases() {
  if (early_opening) return;
  early_opening = new EarlyOpening();
  auto* early = early_opening;
  set_program_clipboard_key_wait(std::cout, std::cerr);
  auto thread = platform::start_thread({"open-databases", 0}, [early] {
    early->opening.emplace(program_key_store(), mdb::InitContext{&early->out, &early->err});
    // The number words' table, which the setup's last steps would build on
    // the main thread; done before the setup joins this thread.
    (void)search::synonym_table();
  });
  // No thread to spare: the setup opens them itself.
  if (!thread) {
    early->taken = true;
    return;
  }
  early->thread = std::move(*thread);
  // Without the programs' folder the setup stops on its own.
  if (auto programs = platform::programs_dir()) {
    early->locale = std::async(std::launch::async, [early, programs = std::move(*programs)] {
      return read_locale_format(programs, early->locale_out);
    });
  }
}

void end_unused_database_opening() {
  auto* early = early_opening;
  if (!early || early->taken) return;
  early->taken = true;
  if (early->thread.joinable()) early->thread.join();
  early->opening.reset();  // waits for the clipboard's open
  if (early->locale.valid()) early->locale.wait();
}

sorvane::Result<void> app_setup(platform::shell::AppHandle& app) {
  // The permissions program runs beside the setup; its one report serves
  // the setup, the ready sequence and the file index's start.
  permissions::begin_start_permission_status();
  SetupServices services;
  services.reminders_granted = [] { return permissions::start_permission_status().reminders; };
  return app_setup_with(app, services);
}

sorvane::Result<void> app_setup_with(platform::shell::AppHandle& app, const SetupServices& services) {
  auto& out = *services.out;
  auto& err = *services.err;
  // The steps below are timed one after the other.
  std::optional<platform::StartStep> step;
  const auto next = [&step](std::string_view name) {
    step.reset();
    step.emplace(name);
  };
  next("pasteboard and deep links");
  if (platform::display_session() == platform::DisplaySession::WaylandWithX11) {
    platform::log_stream(platform::LogLevel::Warning, err) << platform::kWaylandShortcutNotice << std::endl;
    register_launcher_portal_shortcut(app, out);
  }

  // 1-3. Only what this program itself left on the clipboard is cleared: a
  // copy the user made before the start (at login, before the autostart)
  // stays to be pasted. A failure to clear is of no consequence.
  auto& pasteboard = services.pasteboard ? *services.pasteboard : platform::general_pasteboard();
  if (pasteboard.owns_contents()) (void)pasteboard.clear();
  register_deep_link_listener(app);
  // The menus reach on_app_menu_event through the code that builds them.

  // 4-5.
  next("machine information and realms");
  runtime::CURRENT_MODE.init(runtime::kSearchResultsMode);
  const auto app_data = folder_or_stop(platform::paths().app_data_dir());

  // 6-8. The machine information comes from a line of six small programs,
  // which takes about a tenth of a second and is only printed as a debug
  // line: it is gathered only when debug lines are written, beside steps
  // 8-20, and printed before the subsystems are installed.
  std::ostringstream machine_info_out;
  std::future<nlohmann::json> machine_info;
  if (platform::log_enabled(platform::LogLevel::Debug)) {
    machine_info = std::async(std::launch::async | std::launch::deferred,
                              [&machine_info_out] { return collect_machine_info(machine_info_out); });
  }
  // The opening begun beside the platform's start is the program's own.
  EarlyOpening* early = nullptr;
  if (!services.key_store && early_opening && !early_opening->taken) {
    early = early_opening;
    early->taken = true;
  }
  // 15-16 begin here (or began with the early opening): the locale program
  // runs beside steps 8-14.
  std::ostringstream own_locale_out;
  std::future<LocaleFormat> own_locale;
  if (!early || !early->locale.valid()) {
    own_locale = std::async(std::launch::async, [&own_locale_out, programs = folder_or_stop(platform::programs_dir())] {
      return read_locale_format(programs, own_locale_out);
    });
  }
  auto& locale_format = own_locale.valid() ? own_locale : early->locale;
  auto& locale_out = own_locale.valid() ? own_locale_out : early->locale_out;
  runtime::MACOS_VERSION.set(system_version());
  realms::ACTIVE_REALM.create();
  platform::log_stream(platform::LogLevel::Info, out) << "Realms initialized successfully" << std::endl;

  // 9-12.
  next("data folder");
  runtime::APP_HANDLE.set(&app);
  // Files the start resets or sets aside are told in one notice at its end:
  // the toast shows one notice at a time, the latest.
  std::vector<std::string> resets;
  auto note_reset = [&resets](std::string text) { resets.push_back(std::move(text)); };
  runtime::ensure_app_data_layout(platform::paths(), {}, note_reset);
  next("key store and databases");
  // The clipboard's database opens beside steps 13-20 (from the platform's
  // start on, when begin_opening_program_databases began it) and is taken
  // before any subsystem is installed; a key that is slow to come does not
  // hold the start: the history waits for it in memory.
  if (early) {
    if (early->thread.joinable()) early->thread.join();
    if (!early->opening) platform::stop_program("cannot open the databases: their opening thread failed");
    pass_on_early_lines(*early, out, err);
  }
  std::optional<mdb::DatabasesOpening> own_opening;
  if (!early) {
    set_program_clipboard_key_wait(out, err);
    own_opening.emplace(services.key_store ? *services.key_store : program_key_store(), mdb::InitContext{&out, &err});
  }
  auto& opening = early ? *early->opening : *own_opening;

  next("crash report");
  // 13-14. Installing the crash report also switches backtrace capture on.
  runtime::install_crash_report();

  // 15-16.
  next("locale wait");
  const auto locale = locale_format.get();
  out << locale_out.str() << std::flush;
  runtime::DECIMAL_POINT.set(locale.decimal_point);
  runtime::GROUPING.set(locale.grouping);

  // 17.
  next("settings");
  StartupSettingsContext settings_context;
  settings_context.out = &out;
  settings_context.err = &err;
  settings_context.reminders_granted = services.reminders_granted;
  settings_context.notify = note_reset;
  settings_context.main_db = &mdb::MAIN_DB;
  settings_context.cell = &application_settings::APP_SETTINGS;
  settings_context.onboarding_in_progress = &runtime::ONBOARDING_IN_PROGRESS;
  // Written beside the start, as the settings window's save point writes.
  settings_context.keep = [] {
    runtime::blocking_pool().spawn([] { settings::save_settings_file({.cell = &application_settings::APP_SETTINGS}); });
  };
  const auto settings = load_startup_settings(app_data / settings::kSettingsFileName, settings_context);

  // 18.
  next("login item");
  if (auto login_item = runtime::login_item_of(app)) {
    runtime::sync_login_item(*login_item, settings.autorun, err);
  } else {
    err << "[start] could not read autostart state: " << login_item.error() << std::endl;
  }

  // 19.
  if (!settings.onboardingComplete) runtime::ONBOARDING_IN_PROGRESS.store(true, std::memory_order_release);

  // 20.
  next("shortcuts store");
  mdb::open_shortcuts_store(folder_or_stop(platform::paths().home_dir()), mdb::SHORTCUTS_DB, out);

  next("machine information wait");
  // The machine information is a dump of the start's facts: debug lines.
  if (machine_info.valid()) {
    print_machine_info(machine_info.get(), platform::log_stream(platform::LogLevel::Debug, err));
    out << machine_info_out.str() << std::flush;
  }
  // Waits for the toast page; the line on standard error says why.
  next("databases wait");
  const auto opened = opening.finish();
  if (early) pass_on_early_lines(*early, out, err);
  for (const auto& set_aside : opened.set_aside) note_reset(mdb::set_aside_notice(set_aside));
  // A history known at this point not to be saved is told in the same
  // notice, so that it does not hide the resets.
  if (opened.clipboard_in_memory) {
    std::call_once(history_not_saved_told, [&resets] { resets.emplace_back(kHistoryNotSavedNotice); });
  }
  if (!resets.empty()) runtime::emit_notification(joined_notices(resets));

  // 21-22.
  step.reset();
  auto& program = program_services(app);
  install_subsystems(program);
  if (services.install_extra) services.install_extra(program);
  // Every registered name has its handler by now. One left unbound is a
  // fault of this assembly: the start stops here and names it, rather than
  // leaving a page's call to find out.
  stop_naming_any("commands without a handler: ", program.commands.unbound_names());
  // So is a required hook that nothing bound (every hook alive is in the
  // registry).
  stop_naming_any("hooks that nothing bound: ", runtime::unbound_hook_names());
  program.lifecycle.run(runtime::Phase::AfterSetup);
  return sorvane::ok();
}

}  // namespace app
