// The launcher toggle runs on the main thread at every press of the
// open-launcher shortcut. Measured: one toggle that opens the launcher in a
// browser, over a realm database of 1,000 triggers (500 app, 500 website),
// the app trigger not matching so that the browser is asked for its tab
// address; the browser answers at once, after 50 ms, or never. Goal: under
// 1 ms besides the browser's wait, never above 150 ms (the wait is bounded
// at 120 ms).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "mdb/realm_db.h"
#include "platform/fake_front_windows.h"
#include "platform/fake_screens.h"
#include "platform/shell/fake_panels.h"
#include "platform/shell/fake_shell.h"
#include "runtime/app_state.h"
#include "window/app_trigger.h"
#include "window/launcher_panel.h"
#include "window/launcher_toggle.h"

namespace {

namespace fs = std::filesystem;
using namespace window;

// Times toggle_launcher with a fake shell, panels, screens and front window, but with a realm
// database on disk. A Bench wires these into one LauncherContext, and its hooks stand in for the
// browser and the website matching. The three benchmarks share run() and differ in the delay they
// hand to Bench, which the tab address hook waits out. Each pass opens the launcher under the
// clock, then hides it with the clock paused so that the next pass opens it again.
platform::shell::AppBuilder builder() {
  platform::shell::AppBuilder b;
  b.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  b.state->manage(std::make_shared<runtime::AppState>());
  b.windows.push_back(config::launcher_window());
  return b;
}

// The hooks capture this and the context holds pointers to members, so a Bench has to stay where
// it was built until its destructor ends.
struct Bench {
  explicit Bench(std::chrono::milliseconds browser_delay) : delay(browser_delay), shell(builder()) {
    (void)shell.start();
    application_settings::ApplicationSettings record;
    settings.set(record);
    screens.set_monitors({platform::FakeScreens::monitor("Built-in", {0, 0, 1920, 1080}, 1, true)});
    screens.set_pointer(platform::Point{960, 540});
    active.create();
    default_realm.create();

    char pattern[] = "/tmp/vantrel-toggle-bench-XXXXXX";
    // mkdtemp writes the folder's name over the X's, so the pattern is a writable array and not a
    // literal.
    folder = ::mkdtemp(pattern);
    auto db = mdb::init_realm_db(folder);
    (void)db->execute("BEGIN");
    // Realm r0 gets the triggers org.example.app0 and site0.example.com, and so on up to r499. The
    // inserts share one transaction, which spares a commit for each row.
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(i);
      (void)db->execute("INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('r" + n + "', 'R" + n + "', 1, 1)");
      (void)db->execute("INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('r" + n +
                        "', 'app', 'org.example.app" + n + "', 1)");
      (void)db->execute("INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('r" + n +
                        "', 'website', 'site" + n + ".example.com', 1)");
      // The website hook below scans this copy in memory; only the app trigger look-up reads the
      // database.
      website_patterns.push_back("site" + n + ".example.com");
    }
    (void)db->execute("COMMIT");
    // The connection is moved out of db here, so later code has to reach it through realm_db.
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));

    hooks.app_trigger_realm = [this](const std::string& id) { return app_trigger_realm(realm_db, id); };
    hooks.normalize_trigger_url.bind([](const std::string& url) { return url.substr(url.find("//") + 2); });
    // Every website pattern looked at: no match.
    hooks.match_website_trigger.bind([this](const std::string& url) -> std::optional<std::string> {
      // The browser's address equals none of the patterns, so a call compares all 500 before it
      // gives up.
      for (const auto& p : website_patterns) {
        if (p == url) return p;
      }
      return std::nullopt;
    });
    hooks.emit_deactivate_realm.bind([] {});
    hooks.emit_apply_theme.bind([] {});
    hooks.apply_default_realm_theme.bind([](bool) {});
    hooks.browser_app_names.bind([](const std::string& name) { return name == "Firefox"; });
    hooks.active_tab_url.bind([this](const std::string&) -> std::optional<std::string> {
      std::unique_lock lock(mutex);
      // A zero delay returns at once, 50 ms runs out, and an hour lasts until the destructor sets
      // release. The address is returned whichever way the wait ends.
      released.wait_for(lock, delay, [this] { return release; });
      return "https://nowhere.example.org/";
    });
    context.reset(new LauncherContext{shell,
                                      panels,
                                      screens,
                                      settings,
                                      pool,
                                      release_steps,
                                      hooks,
                                      cede,
                                      active,
                                      default_realm,
                                      menu,
                                      [](std::string) {},
                                      [] { return config::launcher_window(); },
                                      flags,
                                      {},
                                      {},
                                      &out,
                                      &err});
    context->front = &front;
    context->current_app = &current_app;
    context->current_url = &current_url;
    // The name has to be the one browser_app_names accepts, or the front app would not count as a
    // browser.
    current_app.set("Firefox");
    front.set_front(platform::FrontApp{7, "firefox", 70});
    create_main_panel(*context, false);
  }
  ~Bench() {
    {
      // The flag changes under the mutex so that a waiter between its check and its sleep cannot
      // miss the wake-up.
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
    fs::remove_all(folder);
  }

  std::chrono::milliseconds delay;
  platform::shell::FakeShell shell;
  platform::shell::FakePanels panels;
  platform::FakeScreens screens;
  platform::FakeFrontWindows front;
  application_settings::SettingsCell settings;
  runtime::HookList<> release_steps;
  WindowHooks hooks;
  runtime::RequiredHook<std::function<void()>> cede{"cede_control_task"};
  realms::RealmSlot active, default_realm;
  AppMenu menu;
  LauncherFlags flags;
  runtime::TextCell current_app, current_url;
  mdb::ConnectionCell realm_db;
  std::vector<std::string> website_patterns;
  fs::path folder;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::ostringstream out, err;
  std::unique_ptr<LauncherContext> context;
  // Declared last and so destroyed first, while the hooks, the mutex and the condition variable
  // are still alive.
  runtime::TaskPool pool{runtime::TaskPool::Options{"toggle-bench", 4, std::chrono::milliseconds(10'000)}};
};

void run(benchmark::State& state, std::chrono::milliseconds browser_delay) {
  Bench bench(browser_delay);
  for (auto _ : state) {
    toggle_launcher(*bench.context);  // opens
    state.PauseTiming();
    bench.shell.window("main")->hide();
    bench.shell.run_pending();
    // Emptied so that text from earlier passes does not pile up in the streams.
    bench.out.str("");
    bench.err.str("");
    state.ResumeTiming();
  }
}

void BM_ToggleBrowserAtOnce(benchmark::State& state) { run(state, std::chrono::milliseconds(0)); }
void BM_ToggleBrowserAfter50ms(benchmark::State& state) { run(state, std::chrono::milliseconds(50)); }
void BM_ToggleBrowserNever(benchmark::State& state) { run(state, std::chrono::hours(1)); }

BENCHMARK(BM_ToggleBrowserAtOnce)->Unit(benchmark::kMicrosecond);
// The count is fixed because the library would otherwise choose it by processor time, which a
// waiting thread hardly uses, and run far too many passes.
BENCHMARK(BM_ToggleBrowserAfter50ms)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ToggleBrowserNever)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
