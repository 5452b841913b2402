#pragma once
// The setup routine the shell runs once on the main thread when the loop is
// ready, after the configured windows exist; the run-event callback runs
// after it. In order:
//
//    0 in a Wayland session (through XWayland): the notice of what the
//      global shortcut reaches, and the launcher's shortcut asked of the
//      desktop's GlobalShortcuts portal (launcher_portal_shortcut.h)
//    1 clear the general pasteboard
//    2 listen for deep links
//    3 the application menu's handler (settings::on_app_menu_event)
//    4 CURRENT_MODE "search-results"
//    5 the application-data folder's path (settings.json lies in it)
//    6 the machine information, when debug lines are written: collected
//    7 (beside steps 8-20, as its programs take a while) and printed on
//      standard error before step 21
//    8 MACOS_VERSION, ACTIVE_REALM (none); "Realms initialized successfully"
//    9 APP_HANDLE
//   10 the application-data folders and files
//   11 the main and realm databases
//   12 the clipboard database (keyed from the key store), opened beside
//      steps 13-20 and taken before step 21; when its key cannot be read
//      the history stays in memory and one notice says so
//   13 backtrace capture on, and
//   14 the crash report as the fatal hook
//   15 DECIMAL_POINT and GROUPING from the "locale" program, which runs
//      beside steps 8-14 (from the windows' making on, when
//      begin_opening_program_databases began it)
//   17 the settings load (startup_settings.h) into APP_SETTINGS
//   18 the login item follows "autorun"
//   19 onboarding not complete: ONBOARDING_IN_PROGRESS
//   20 the Apple Shortcuts store, read-only, into SHORTCUTS_DB
//   21 the program's Services (program_services), handed to every
//      subsystem's install function in install_subsystems' order, then
//      the bindings between them (app/wiring.h)
//      (the start stops when a command name is left without a handler or
//      a required hook is left unbound)
//   22 the lifecycle's "after setup" steps, in the order the subsystems
//      added them. The later subsystems add theirs there: the calculator
//      worker and its engine download, the number words, the realm maps,
//      and the front-application check (which runs only when
//      ONBOARDING_IN_PROGRESS is clear).
//
// A step that cannot do without its resource stops the program with its
// fixed message; the others print a line and go on. The routine never
// returns a failure.
#include <functional>
#include <iostream>
#include <ostream>
#include <string_view>

#include "platform/key_store.h"
#include "platform/pasteboard.h"
#include "platform/shell/app_handle.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/update_flow.h"
#include "sorvane-common/result.h"

namespace app {

inline constexpr std::string_view kHistoryNotSavedNotice =
    "Clipboard history is not saved this time: its key could not be read from the keyring.";

// What the setup reaches the system through; tests replace them.
struct SetupServices {
  platform::Pasteboard* pasteboard = nullptr;  // null: the general pasteboard
  platform::KeyStore* key_store = nullptr;     // null: the user's key store
  // Whether the permissions program reports Reminders access (the start's
  // report, permission_status.h); null: counted as not granted.
  std::function<bool()> reminders_granted;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // Tests: installed after the program's subsystems (recording fakes).
  std::function<void(runtime::Services&)> install_extra;
};

// The program's one Services, built at its first call over `app` (later
// calls return it as it is).
runtime::Services& program_services(platform::shell::AppHandle& app);
// The program's Services once the setup has built them, else null (the same
// as runtime::program_services()).
runtime::Services* program_services_if_built();
// The program's lifecycle, which exists before the Services do (the run
// events reach it through run_event_phases).
runtime::Lifecycle& program_lifecycle();
// The updater client the program's check_for_updates builds; set by the
// assembly from the configured updater.
void set_program_update_client_factory(runtime::UpdateClientFactory factory);

// Every subsystem's install function, in order, and the wiring between
// them. A new subsystem adds its line here.
void install_subsystems(runtime::Services& services);

// Begins opening the program's databases (steps 11-12, with the user's key
// store) on a thread of its own, beside the rest of the platform's start
// (the windows), as the clipboard key's derivation takes a while, and with
// them the locale program of step 15; the setup takes them over at their
// steps, where what they printed is written. On the main thread, before the
// setup runs; a second call does nothing.
void begin_opening_program_databases();
// A run that ends without its setup waits here for what
// begin_opening_program_databases began and the setup never took.
void end_unused_database_opening();

// The shell's setup routine: app_setup_with the system's services (the
// general pasteboard, the user's key store, the permissions program).
sorvane::Result<void> app_setup(platform::shell::AppHandle& app);

sorvane::Result<void> app_setup_with(platform::shell::AppHandle& app, const SetupServices& services);

}  // namespace app
