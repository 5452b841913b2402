// A fired shortcut on a real X server: alt+space grabbed as a hot key, typed
// through XTest, travels as "shortcut-triggered" to the dispatcher and
// toggles the launcher panel of the GTK shell (until the program's ready
// sequence starts the panel and the shortcuts, the test does).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/global_keys_x11.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "shortcut_handler/global_shortcuts.h"
#include "shortcut_handler/shortcut_dispatch.h"
#include "window/launcher_on_x_test_support.h"
#include "window/launcher_panel.h"
#include "window/launcher_test_support.h"
#include "window/launcher_toggle.h"

// X11's headers last: they define macros (None, Status, Bool).
#include "platform/x11_test_support.h"

#include <X11/keysym.h>
#include <gtk/gtk.h>

namespace shortcut_handler {
namespace {

using platform::shell::AppHandle;
using platform::shell::RunEvent;
using platform::shell::testing_gtk::when;

// Two presses of the same chord go the whole way from the X server to the window. The set-up
// happens in the Ready event, because the context and the panel need the running application; the
// checks come after the loop has ended and read what the callbacks stored in `shown` and `hidden`.
TEST(ShortcutDispatchOnX, AltSpaceShowsTheLauncherAndAgainHidesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());

  window::testing::LauncherOnX launcher("com.vantrel.shortcut-test");
  launcher.hooks.browser_app_names.bind([](const std::string&) { return false; });
  launcher.active.create();
  launcher.default_realm.create();
  runtime::TextCell current_app, current_url;
  platform::X11GlobalKeys keys;
  std::thread key_thread;
  std::atomic<bool> armed{false};

  bool shown = false, hidden = false;
  auto run = platform::shell::run_gtk_application(std::move(launcher.builder), [&](AppHandle& app, const RunEvent& e) {
    if (e.kind != RunEvent::Kind::Ready) return;
    auto& context = launcher.make_context(app);
    context.current_app = &current_app;
    context.current_url = &current_url;
    window::create_main_panel(context, false);

    ShortcutActions actions;
    // Holds a reference to `launcher`, a local of this test, inside a hook that outlives it, so
    // the hook is bound anew at the end.
    actions.toggle_launcher = [&launcher] { window::toggle_launcher(*launcher.context); };
    global_shortcut_hooks().dispatch_shortcut.bind(
        [actions](const std::string& name) { dispatch_shortcut(actions, name); });
    app.listen("shortcut-triggered",
               [&app](const nlohmann::json& payload) { shortcut_listener(app, payload, std::cerr); });

    const bool grabbed =
        keys.connect() && keys.grab_hot_key(1, {XK_space, platform::kKeyAlt}) == platform::GrabStatus::Ok;
    EXPECT_TRUE(grabbed);
    // Without the grab no press would arrive and the wait for the window could not end, so the
    // loop is left before the key thread starts.
    if (!grabbed) {
      app.exit(1);
      return;
    }
    keys.set_hot_key_handler([&app, &armed](std::uint32_t) { emit_shortcut_triggered("openVantrel", &app, armed); });
    key_thread = std::thread([&] { (void)keys.run({}); });

    auto main = app.window("main");
    // Typed from its own thread, so the main loop stays free to deliver the shortcut and show the
    // window.
    std::thread([] { platform::testing_x11::Typist().chord({XK_Alt_L, XK_space}); }).detach();
    when([main] { return main->is_visible(); },
         [&, main] {
           shown = main->is_visible();
           // Sent only once the window is visible; an earlier second press could not be told apart
           // from the first.
           std::thread([] { platform::testing_x11::Typist().chord({XK_Alt_L, XK_space}); }).detach();
           when([main] { return !main->is_visible(); },
                [&, main] {
                  hidden = !main->is_visible();
                  launcher.exit_when_idle(app, 0);
                });
         });
  });
  // Stop comes before the join, which waits for run() to return. After a failed grab the thread
  // was never started, hence the joinable test.
  keys.stop();
  if (key_thread.joinable()) key_thread.join();
  global_shortcut_hooks().dispatch_shortcut.bind([](const std::string&) {});
  // Asserted after the clean-up: a failing ASSERT returns at once, and destroying a thread that is
  // still joinable would terminate the program.
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(hidden);
  EXPECT_NE(launcher.out.str().find("[PRESS] ⌥ Space"), std::string::npos) << launcher.out.str();
}

}  // namespace
}  // namespace shortcut_handler
