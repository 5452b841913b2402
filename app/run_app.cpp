/*
 * Takes the program from its start to the end of its event loop. run_app turns away a Wayland-only
 * session, has the configuration built on a separate thread, passes it with the options to
 * assemble_app and gives the resulting builder to the GTK loop. The builder carries closures that
 * run later, for commands and permission checks, so they own what they capture. A configuration
 * failure ends the process with status 101; a missing display or a loop that fails returns 1.
 */
#include "app/run_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/app_setup.h"
#include "runtime/app_state.h"
#include "app/shell_plugins.h"
#include "app/lifecycle_events.h"
#include "runtime/update_flow.h"
#include "config/page_server.h"
#include "platform/display_session.h"
#include "platform/named_thread.h"
#include "platform/paths.h"
#include "platform/start_times.h"
#include "platform/shell/deferred_pages.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/plugins/minisign.h"
#include "window/settings_windows.h"

namespace app {
namespace {

std::string path_or_empty(const sorvane::Result<std::filesystem::path>& path) {
  return path ? path->string() : std::string();
}

// Begins the setup's database opening beside the windows' making. After
// the single-instance plug-in, which leaves the process of a launch that
// hands over: only the instance reads its key and opens its databases.
class OpenDatabasesPlugin final : public platform::shell::Plugin {
 public:
  std::string name() const override { return "open-databases"; }
  sorvane::Result<void> initialize(platform::shell::AppHandle&) override {
    begin_opening_program_databases();
    return sorvane::ok();
  }
};

}  // namespace

platform::shell::CommandHandler guarded_command_handler(platform::shell::CommandHandler dispatcher) {
  // The dispatcher moves into the closure, which outlives this call. A caller that is not admitted
  // gets its refusal here, and true marks the command as answered, so the dispatcher never sees
  // it. With an empty dispatcher an admitted command gives false, as one nobody handled.
  return [dispatcher = std::move(dispatcher)](platform::shell::InvokeRequest request) {
    if (!config::admits_app_command(request.caller)) {
      request.reply->reject(platform::shell::acl_refusal(request.command));
      return true;
    }
    return dispatcher ? dispatcher(std::move(request)) : false;
  };
}

platform::shell::AppBuilder assemble_app(config::AppContext context, RunOptions options) {
  platform::shell::AppBuilder builder;
  for (auto& plugin : make_shell_plugins(context, options.plugins)) {
    // The name is read first because plugin must not be dereferenced after the move below.
    const bool instance_kept = plugin->name() == "single-instance";
    builder.plugin(std::move(plugin));
    if (instance_kept && options.open_databases_early) builder.plugin(std::make_unique<OpenDatabasesPlugin>());
  }
  builder.state->manage(std::make_shared<runtime::AppState>());
  builder.invoke_handler(guarded_command_handler(std::move(options.command_handler)));
  builder.setup_routine(app_setup);
  auto updater = updater_config(context);
  builder.plugin(make_updater_plugin(updater));
  // Without a usable key (the builds that the system's packages deliver)
  // there is no updater: the update check says where updates come from.
  if (platform::shell::plugins::decode_minisign_public_key(updater.pubkey)) {
    // The lambda keeps its own copy of the configuration, since updater is gone by the time a
    // later check builds its client.
    set_program_update_client_factory([config = updater] { return runtime::build_update_client(config); });
  }

  builder.identity = context.identity;
  auto& resolver = platform::paths();
  // A folder that cannot be found becomes an empty string, so assembly goes on without it.
  builder.paths = {path_or_empty(resolver.app_data_dir()), path_or_empty(resolver.resource_dir()),
                   path_or_empty(resolver.home_dir()), resolver.temp_dir().string()};
  builder.windows = context.windows;
  builder.pages = options.pages ? std::move(options.pages) : config::page_resolver(context.pages, context.security.csp);
  builder.asset_patterns = context.security.asset_scope;
  // Moved out only after the lines above have read what they need from context. The shared pointer
  // lets copies of the check use one immutable table after assemble_app has returned.
  auto table = std::make_shared<const config::PermissionTable>(std::move(context.permissions));
  builder.capability_check = [table](const platform::shell::CallOrigin& caller, std::string_view key) {
    return config::admits(*table, caller, key);
  };
  builder.automation = options.automation;
  return builder;
}

sorvane::Result<config::AppContext> build_context_on_thread(std::function<config::AppContext()> generate) {
  std::optional<config::AppContext> context;
  std::string failure;
  // The lambda writes context and failure by reference, which holds because the thread is joined
  // before either is read. A throw leaves context empty, and that is how failure is told from
  // success.
  auto thread = platform::start_thread({kContextThreadName, kContextStackSize}, [&] {
    try {
      context = generate();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!thread) return sorvane::err("unable to create thread with 8MiB stack: " + thread.error());
  thread->join();
  if (!context) return sorvane::err("generated app context failed during creation: " + failure);
  return std::move(*context);
}

config::AppContext build_context_or_exit(std::function<config::AppContext()> generate) {
  auto context = build_context_on_thread(std::move(generate));
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    std::fflush(stderr);
    // _Exit skips static destructors and atexit handlers and need not flush streams, hence the
    // fflush before it.
    std::_Exit(101);
  }
  return std::move(*context);
}

int run_app(RunOptions options) {
  // Nothing of ours can show without an X display; a Wayland session
  // without XWayland is told so instead of failing later.
  if (platform::display_session() == platform::DisplaySession::WaylandOnly) {
    std::fprintf(stderr, "%s\n", std::string(platform::kNoXDisplayMessage).c_str());
    return 1;
  }
  // Taken out of options before the call below moves the rest into assemble_app.
  auto on_run_event =
      options.on_run_event ? std::move(options.on_run_event) : run_event_phases(program_lifecycle(), {});
  auto context = [] {
    // Lives until the lambda returns, so the step spans the building of the context and nothing
    // after it.
    platform::StartStep step("context");
    return build_context_or_exit();
  }();
  // The first-run window is shown on the first run only.
  platform::shell::load_pages_when_first_shown({window::kOnboardingLabel});
  auto code = platform::shell::run_gtk_application(assemble_app(std::move(context), std::move(options)),
                                                   std::move(on_run_event));
  end_unused_database_opening();
  if (!code) {
    std::fprintf(stderr, "ERR: Vantrel app failed to run: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}

}  // namespace app
