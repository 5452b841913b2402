#pragma once
// Test support for the launcher panel on the real GTK shell (tests on an X
// server): the application with the launcher window over a one-line page and
// the native-panel plug-in, and what the launcher's context uses besides the
// application, owned by the test.
#include <memory>
#include <sstream>
#include <string>

#include "application_settings/app_settings_cell.h"
#include "config/config.h"
#include "platform/screens.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "platform/shell/page_protocol.h"
#include "platform/shell/panels.h"
#include "platform/shell/plugins/panel.h"
#include "runtime/task_pool.h"
#include "window/launcher_context.h"

namespace window::testing {

struct LauncherOnX {
  explicit LauncherOnX(const std::string& identifier) {
    builder.identity = {"Vantrel", "0.9.42", identifier};
    builder.pages = platform::shell::static_pages({{"/index.html", "<html><body>launcher</body></html>"}}, "");
    builder.windows.push_back(config::launcher_window());
    builder.plugin(std::make_unique<platform::shell::plugins::NativePanelPlugin>());
    settings.set({});
  }

  // The context over `app` on the desktop's panels and screens.
  LauncherContext& make_context(platform::shell::AppHandle& app, Waits waits = {}) {
    context.reset(new LauncherContext{app,
                                      platform::shell::desktop_panels(),
                                      platform::desktop_screens(),
                                      settings,
                                      pool,
                                      release,
                                      hooks,
                                      cede,
                                      active,
                                      default_realm,
                                      menu,
                                      [](std::string) {},
                                      [] { return config::launcher_window(); },
                                      flags,
                                      {},
                                      waits,
                                      &out,
                                      &err});
    context->current_app = &front_app_name;
    context->current_url = &front_tab_url;
    return *context;
  }

  // Ends the application once the context's tasks have run: a task still
  // running after run_gtk_application returns would use its dead handle.
  void exit_when_idle(platform::shell::AppHandle& app, int code) {
    platform::shell::testing_gtk::when([this] { return pool.idle(); }, [&app, code] { app.exit(code); });
  }

  platform::shell::AppBuilder builder;
  application_settings::SettingsCell settings;
  runtime::HookList<> release;
  WindowHooks hooks;
  runtime::RequiredHook<std::function<void()>> cede{"cede_control_task"};
  realms::RealmSlot active, default_realm;
  AppMenu menu;
  LauncherFlags flags;
  std::ostringstream out, err;
  runtime::TextCell front_app_name, front_tab_url;
  std::unique_ptr<LauncherContext> context;
  // Last, so it ends first: its tasks finish while what they use is there.
  runtime::TaskPool pool;
};

}  // namespace window::testing
