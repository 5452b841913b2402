#pragma once
// A launcher panel over fakes: a fake shell with the configured window
// "main", fake panels and screens (one 1920 x 1080 monitor, pointer in its
// middle), its own settings, pool, hooks, realm slots and menu, and zero
// waits. Each test has its own launcher flags.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "commands/commands.h"
#include "commands/test_request.h"
#include "config/config.h"
#include "platform/fake_screens.h"
#include "platform/shell/fake_panels.h"
#include "platform/shell/fake_shell.h"
#include "runtime/app_state.h"
#include "runtime/task_pool.h"
#include "window/launcher_context.h"

namespace window::testing {

// Waits (without sleeping) until `done` holds, at most five seconds.
inline bool eventually(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Dispatches `name` through `registry`, expects the reply null, then runs
// what the command posted to the main thread of `shell`.
inline void expect_null_reply(commands::CommandRegistry& registry, platform::shell::FakeShell& shell,
                              const std::string& name, nlohmann::json args) {
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(args), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok) << name;
  EXPECT_EQ(answer->text, "null") << name;
  shell.run_pending();
}

inline platform::shell::AppBuilder launcher_builder(bool with_main = true, bool with_browser = false) {
  platform::shell::AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  builder.state->manage(std::make_shared<runtime::AppState>());
  if (with_main) builder.windows.push_back(config::launcher_window());
  if (with_browser) {
    platform::shell::WindowConfig browser;
    browser.label = "browser";
    browser.url = "https://example.com/";
    browser.visible = false;
    builder.windows.push_back(browser);
  }
  return builder;
}

class LauncherTest : public ::testing::Test {
 protected:
  explicit LauncherTest(bool with_main = true, bool with_browser = false)
      : shell(launcher_builder(with_main, with_browser)) {}

  void SetUp() override {
    ASSERT_TRUE(shell.start());
    application_settings::ApplicationSettings record;
    record.openPosition = "cursor";
    settings.set(record);
    screens.set_monitors({platform::FakeScreens::monitor("Built-in", {0, 0, 1920, 1080}, 1, true)});
    screens.set_pointer(platform::Point{960, 540});
    active.create();
    default_realm.create();
    release.add("count", [this] { ++released; });
    cede.bind([this] { ++ceded; });
    hooks.clear_search_mod_output.bind([this] { ++search_mod_cleared; });
    hooks.close_in_app_browser.bind([this] { ++browser_closed; });
    hooks.launcher_focused.add("count", [this] { ++focused; });
    context.reset(new LauncherContext{
        shell,
        panels,
        screens,
        settings,
        pool,
        release,
        hooks,
        cede,
        active,
        default_realm,
        menu,
        [this](std::string realm_id) {
          std::lock_guard lock(mutex);
          themes.push_back(std::move(realm_id));
        },
        [] { return config::launcher_window(); },
        flags,
        {},
        Waits{std::chrono::microseconds(0), std::chrono::microseconds(0), std::chrono::microseconds(0),
              std::chrono::milliseconds(50), std::chrono::milliseconds(25), std::chrono::milliseconds(500)},
        &out,
        &err});
    context->current_app = &front_app_name;
    context->current_url = &front_tab_url;
  }

  std::shared_ptr<platform::shell::Window> main() { return shell.window("main"); }
  // Every task spawned so far has ended (the pool runs one at a time).
  void drain() {
    std::atomic<bool> done{false};
    pool.spawn([&] { done = true; });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
  }
  std::vector<std::string> themes_sent() {
    std::lock_guard lock(mutex);
    return themes;
  }
  std::vector<platform::shell::FakeShell::Emitted> emitted(const std::string& event) {
    std::vector<platform::shell::FakeShell::Emitted> out_events;
    for (auto& e : shell.emitted()) {
      if (e.event == event) out_events.push_back(e);
    }
    return out_events;
  }

  platform::shell::FakeShell shell;
  platform::shell::FakePanels panels;
  platform::FakeScreens screens;
  application_settings::SettingsCell settings;
  runtime::HookList<> release;
  WindowHooks hooks;
  runtime::RequiredHook<std::function<void()>> cede{"cede_control_task"};
  realms::RealmSlot active;
  realms::RealmSlot default_realm;
  AppMenu menu;
  LauncherFlags flags;
  std::ostringstream out, err;
  std::atomic<int> released{0}, ceded{0}, search_mod_cleared{0}, browser_closed{0}, focused{0};
  std::mutex mutex;
  std::vector<std::string> themes;
  runtime::TextCell front_app_name, front_tab_url;
  std::unique_ptr<LauncherContext> context;
  // Last: it goes first, running what is queued while the rest still lives.
  runtime::TaskPool pool{runtime::TaskPool::Options{"launcher-test", 1, std::chrono::milliseconds(10'000)}};
};

}  // namespace window::testing
