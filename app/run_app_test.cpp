/*
 * Starts the assembled application inside a FakeShell and checks what a user or a window would
 * meet: plug-in order, hidden windows, refused commands and the toggle on a second launch.
 * started_shell goes through assemble_app with the real configuration, then replaces the setup
 * routine with a short one that opens no databases. The last two tests leave the shell out and
 * exercise the context thread directly, once for its stack and name and once for the exit status
 * on failure.
 */
#include "app/run_app.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include "runtime/app_handle_cell.h"
#include "runtime/app_state.h"
#include "app/app_setup.h"
#include "app/deep_link_listener.h"
#include "runtime/launcher_toggle.h"
#include "runtime/services.h"
#include "runtime/second_instance.h"
#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/test_support.h"
#include "platform/thread_name.h"

namespace app {
namespace {

using platform::shell::FakeShell;
using platform::shell::WindowOp;

using platform::shell::plugins::testing::TempFolder;

// The real plug-ins, kept off the user's own socket and scheme handler.
ShellPluginSettings test_plugin_settings(const TempFolder& folder) {
  return {.instance_socket = folder.path() / "instance.sock",
          .launch_args = std::vector<std::string>{},
          .register_url_scheme = false};
}

// When handled is given, the dispatcher records in it the window of each version command it
// answers. The shell keeps that pointer, so the vector must outlive it.
std::unique_ptr<FakeShell> started_shell(std::vector<std::string>* handled = nullptr) {
  static TempFolder folder;  // one socket at a time: each shell is gone before the next starts
  RunOptions options;
  options.plugins = test_plugin_settings(folder);
  options.command_handler = [handled](platform::shell::InvokeRequest request) {
    // False leaves the command to other handlers, such as the plug-ins' own commands.
    if (request.command != "get_vantrel_version") return false;
    if (handled) handled->push_back(request.caller.window);
    request.reply->resolve("0.9.42");
    return true;
  };
  auto builder = assemble_app(config::generate_app_context(), std::move(options));
  // The whole setup opens the databases and runs programs; these tests need
  // only the handle and the deep-link listener of its first steps.
  builder.setup_routine([](platform::shell::AppHandle& app) -> sorvane::Result<void> {
    register_deep_link_listener(app);
    runtime::APP_HANDLE.set(&app);
    return sorvane::ok();
  });
  auto shell = std::make_unique<FakeShell>(std::move(builder));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return the shell.
  EXPECT_TRUE(shell->start());
  return shell;
}

// Nine plug-ins from make_shell_plugins plus the updater make ten. "open-databases" is absent
// because open_databases_early stays false in started_shell.
TEST(RunApp, PluginsInOrderUpdaterLast) {
  auto shell = started_shell();
  EXPECT_EQ(shell->plugin_init_order(),
            (std::vector<std::string>{"single-instance", "dialog", "opener", "process", "drag", "deep-link", "nspanel",
                                      "fs", "autostart", "updater"}));
}

TEST(RunApp, BothWindowsHiddenMainFirst) {
  auto shell = started_shell();
  auto created = shell->created_windows();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].label, "main");
  EXPECT_EQ(created[1].label, "onboarding");
  for (const char* label : {"main", "onboarding"}) {
    auto w = shell->window(label);
    ASSERT_TRUE(w) << label;
    EXPECT_FALSE(w->is_visible()) << label;
  }
  auto state = shell->state<runtime::AppState>();
  ASSERT_TRUE(state);
  // AppState is shared between threads, so its fields are read under its mutex even here.
  std::lock_guard lock(state->mutex);
  EXPECT_FALSE(state->expanded);
}

TEST(RunApp, CommandsAdmittedByWindow) {
  std::vector<std::string> handled;
  auto shell = started_shell(&handled);
  auto from_main = shell->invoke("main", "get_vantrel_version");
  EXPECT_TRUE(from_main->ok);
  auto from_browser = shell->invoke("browser", "get_vantrel_version");
  EXPECT_FALSE(from_browser->ok);
  EXPECT_EQ(from_browser->value, "Command get_vantrel_version not allowed by ACL");
  auto not_served = shell->invoke("main", "get_vantrel_version", nlohmann::json::object(), /*local=*/false);
  EXPECT_FALSE(not_served->ok);
  // Three calls were made but one entry was recorded: the refusals for "browser" and for the
  // non-local page came before the dispatcher ran.
  EXPECT_EQ(handled, std::vector<std::string>{"main"});

  // Declared here so that the login item lands in a temporary folder and not in the user's own
  // configuration.
  TempFolder config_home;
  ::setenv("XDG_CONFIG_HOME", config_home.path().c_str(), 1);
  auto autostart = shell->invoke("onboarding", "plugin:autostart|enable");
  EXPECT_EQ(autostart->value, "Command plugin:autostart|enable not allowed by ACL");
  // The refusal must also leave no trace on disk, not just return an error.
  EXPECT_FALSE(std::filesystem::exists(config_home.path() / "autostart"));
  // Admitted from "main": the login item starts the program with "--autostart".
  auto from_launcher = shell->invoke("main", "plugin:autostart|enable");
  EXPECT_TRUE(from_launcher->ok) << from_launcher->value;
  auto entry = platform::shell::plugins::testing::read_text(config_home.path() / "autostart" / "Vantrel.desktop");
  // The leading space and closing newline show that the flag stands as a separate, last argument
  // on its line.
  EXPECT_NE(entry.find(" \"--autostart\"\n"), std::string::npos) << entry;
  ::unsetenv("XDG_CONFIG_HOME");
}

// The window starts hidden, so three launches show it, hide it and show it again. Arguments and
// folder differ between the calls to show that they do not affect the toggle.
TEST(RunApp, SecondInstanceTogglesTheLauncher) {
  auto shell = started_shell();
  // A toggle that shows window "main" when hidden and hides it when shown.
  program_services(*shell).toggle_launcher.bind([](platform::shell::AppHandle& app) {
    auto main = app.window("main");
    if (main->is_visible()) {
      main->hide();
    } else {
      main->show();
    }
  });
  auto main = shell->window("main");
  runtime::on_second_instance(*shell, {"--autostart"}, "/");
  EXPECT_TRUE(main->is_visible());
  runtime::on_second_instance(*shell, {}, "/tmp");
  EXPECT_FALSE(main->is_visible());
  runtime::on_second_instance(*shell, {"--autostart"}, "/");
  EXPECT_TRUE(main->is_visible());
}

TEST(RunApp, ContextBuiltOnAnEightMebibyteThread) {
  std::size_t stack = 0;
  std::string name;
  auto context = build_context_on_thread([&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size checked is the one really in force.
    // The call may allocate inside attr, which is why it is destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    name = platform::os_thread_name();
    return config::generate_app_context();
  });
  ASSERT_TRUE(context);
  // 8 * 1024 * 1024 = 8,388,608.
  EXPECT_EQ(stack, 8388608u);
  // The name has 15 characters, the most Linux keeps for a thread, so it comes back uncut.
  EXPECT_EQ(name, kContextThreadName);
  EXPECT_EQ(context->identity.version, "0.9.42");
}

// The call runs in a child process, since it ends the process it runs in. The anchored pattern
// also checks that the message is a single line.
TEST(RunAppDeathTest, ContextFailureExits101) {
  EXPECT_EXIT(build_context_or_exit([]() -> config::AppContext { throw std::runtime_error("out of memory"); }),
              ::testing::ExitedWithCode(101), "^generated app context failed during creation: out of memory\n$");
}

}  // namespace
}  // namespace app
