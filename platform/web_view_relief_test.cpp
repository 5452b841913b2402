/*
 * Runs the purge and the reload once against a real GTK application and once against a fake shell
 * that has no web views. The first test needs a display and is skipped without one.
 */
#include "platform/web_view_relief.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/shell/fake_shell.h"
#include "platform/shell/gtk_shell.h"

namespace platform {
namespace {

using shell::AppBuilder;
using shell::AppHandle;
using shell::RunEvent;

AppBuilder one_window_app() {
  AppBuilder builder;
  builder.identity = {"relief-test", "1.0.0", "com.vantrel.relief-test"};
  builder.pages = shell::static_pages({{"index.html", "<!doctype html><title>t</title>"}}, "");
  shell::WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.visible = false;
  builder.windows.push_back(config);
  return builder;
}

TEST(WebViewRelief, RealWebViewPurgesAndReloads) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  struct Seen {
    std::optional<std::string> started;  // "" when the purge started
    std::optional<std::string> purged;   // "" when the removal completed
    std::optional<std::string> reloaded;
  } seen;
  // Success becomes "", so an optional that is still empty means the step never ran, which the
  // comparisons with "" also catch.
  auto text = [](const sorvane::Result<void>& r) { return r ? std::string() : r.error(); };
  auto code = run_gtk_application(one_window_app(), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    seen.reloaded = text(reload_web_view(*app.window("main")));
    auto started = purge_web_caches(app, [&](sorvane::Result<void> done) {
      // The removal completes on the main loop, so the application may exit only from here;
      // leaving earlier would lose the outcome.
      seen.purged = text(done);
      app.exit(0);
    });
    seen.started = text(started);
    // A purge that did not start never calls back, and without this exit the loop would keep
    // running.
    if (!started) app.exit(1);
  });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(seen.started, "");
  EXPECT_EQ(seen.purged, "");
  EXPECT_EQ(seen.reloaded, "");
}

TEST(WebViewRelief, ShellWithoutWebViews) {
  shell::FakeShell fake(one_window_app());
  ASSERT_TRUE(fake.start());
  // Proves that a refused purge reports through its return value alone.
  bool called = false;
  auto purge = purge_web_caches(fake, [&](sorvane::Result<void>) { called = true; });
  ASSERT_FALSE(purge);
  EXPECT_EQ(purge.error(), "no web view found");
  EXPECT_FALSE(called);
  auto reload = reload_web_view(*fake.window("main"));
  ASSERT_FALSE(reload);
  EXPECT_EQ(reload.error(), "no web view for window main");
}

}  // namespace
}  // namespace platform
