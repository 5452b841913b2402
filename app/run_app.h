#pragma once
// The program's assembly: the shell plug-ins in their order, AppState, the
// command handler, the setup routine, the updater last, the configuration
// built on a thread of its own (8 MiB stack), then the event loop.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_plugins.h"
#include "config/app_context.h"
#include "platform/shell/app_builder.h"
#include "platform/shell/page_protocol.h"
#include "sorvane-common/result.h"

namespace app {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;  // 8,388,608 bytes
inline constexpr const char* kContextThreadName = "gen-app-context";

struct RunOptions {
  bool automation = false;  // "--automation": WebKitWebDriver drives the web views
  // The pages; empty: the compiled-in pages (config::page_resolver).
  platform::shell::PageResolver pages;
  // Sees every event and runs the lifecycle's Ready phase itself (the
  // program passes handle_run_event); when empty, Ready runs the phase alone.
  platform::shell::RunEventCallback on_run_event;
  // The command dispatcher (the program passes commands::invoke_handler);
  // guarded_command_handler wraps it.
  platform::shell::CommandHandler command_handler;
  ShellPluginSettings plugins;
  // The program's start: the setup's databases begin to open once the
  // single-instance plug-in has kept this process as the instance
  // (begin_opening_program_databases), beside the windows' making.
  bool open_databases_early = false;
};

// The application's command handler: the application's own commands from
// the windows allowed to call them (others refused with the ACL text), then
// the dispatcher.
platform::shell::CommandHandler guarded_command_handler(platform::shell::CommandHandler dispatcher);

// Steps 1 to 6 and 8 of the start: a builder holding the plug-ins, AppState,
// the command handler, the setup routine, the updater and the configuration
// from `context` (identity, windows, pages with the policy, asset scope,
// permission check). Also hands the configured updater to the program's
// update check (Services::check_for_updates).
platform::shell::AppBuilder assemble_app(config::AppContext context, RunOptions options);

// Runs `generate` on a new thread named kContextThreadName with a stack of
// kContextStackSize bytes and waits for it. Fails with "unable to create
// thread with 8MiB stack: <reason>" when the thread cannot start, and with
// the thrown text when `generate` throws.
sorvane::Result<config::AppContext> build_context_on_thread(std::function<config::AppContext()> generate);

// Like build_context_on_thread, but a failure of either kind writes one line
// on standard error and ends the process with status 101.
config::AppContext build_context_or_exit(std::function<config::AppContext()> generate = config::generate_app_context);

// Assembles the application and runs its event loop; returns the loop's exit
// code. A failure to start writes
// "ERR: Vantrel app failed to run: <reason>"
// on standard error and returns 1.
int run_app(RunOptions options = {});

}  // namespace app
