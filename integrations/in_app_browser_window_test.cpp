// The in-app browser on the real shell: a page served on 127.0.0.1 opens in
// window "browser" without the command bridge, another address replaces
// it, and "back" brings the first one back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "integrations/in_app_browser.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "runtime/cells.h"
#include "runtime/local_http_server_test_support.h"

namespace integrations {
namespace {

using platform::shell::AppHandle;
using platform::shell::RunEvent;
using platform::shell::testing_gtk::when;
using runtime::testing::LocalHttpServer;

// Reports through its server whether it sees the shell's bridge, and each
// time it is shown (going back to it included).
LocalHttpServer::Reply reporting_page() {
  return LocalHttpServer::ok(
      "text/html",
      "<!doctype html><title>first</title><script>"
      "const handlers = window.webkit && window.webkit.messageHandlers;"
      "fetch('/report?shell=' + typeof window.__VANTREL_SHELL__ +"
      "      '&channel=' + (handlers && handlers.vantrel ? 'open' : 'none'));"
      "addEventListener('pageshow', () => fetch('/shown', {cache: 'no-store'}));"
      "</script><p>first</p>");
}

TEST(InAppBrowserWindow, OpensAWebPageAndGoesBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  LocalHttpServer server;
  server.route("/first", reporting_page());
  server.route("/second", LocalHttpServer::ok("text/html", "<!doctype html><title>second</title><p>second</p>"
                                                          "<script>fetch('/second-ran');</script>"));
  auto count = [&](const std::string& request) {
    const auto all = server.requests();
    return std::count(all.begin(), all.end(), request);
  };

  platform::shell::AppBuilder builder;
  builder.identity = {"browser-test", "1.0.0", "com.vantrel.browser-test"};
  builder.pages = platform::shell::static_pages({{"index.html", "<!doctype html><title>launcher</title>"}}, "");
  platform::shell::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.size = {750, 440};
  builder.windows.push_back(main);
  BrowserWindowHooks hooks;
  hooks.monitor_for_open_position.bind([] { return std::optional<platform::MonitorInfo>(); });
  hooks.place_window_on_mouse_screen.bind(
      [](platform::shell::Window&, const std::optional<platform::MonitorInfo>&) { return sorvane::ok(); });
  application_settings::SettingsCell settings;
  settings.set(application_settings::ApplicationSettings{});
  std::ostringstream out;
  commands::CommandRegistry registry;
  bool made = false;

  auto code = platform::shell::run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    bind_browser_action_command(registry, app, &out);
    const InAppBrowser browser{.app = app, .settings = settings, .hooks = hooks, .favicon = {}, .out = &out};
    open_in_app_browser(browser, server.url("/first"));
    when([&] { return count("GET /report?shell=undefined&channel=none") == 1; }, [&, browser] {
      made = app.window("browser") != nullptr;
      open_in_app_browser(browser, server.url("/second"));
      // "back" once the second page runs, not while it is still on its way.
      when([&] { return count("GET /second-ran") == 1; }, [&] {
        auto answer = std::make_shared<commands::testing::Answer>();
        registry.dispatch(commands::testing::make_request("browser_action", {{"act", "back"}}, answer));
        when([&] { return count("GET /shown") == 2; }, [&] { app.exit(0); });
      });
    });
  });
  ASSERT_TRUE(code) << code.error();
  runtime::BROWSER_OPEN = false;
  EXPECT_TRUE(made);
  EXPECT_EQ(count("GET /shown"), 2) << ::testing::PrintToString(server.requests());
  EXPECT_EQ(count("GET /second"), 1);
  EXPECT_GE(count("GET /report?shell=undefined&channel=none"), 1);
  for (const auto& request : server.requests()) EXPECT_EQ(request.find("channel=open"), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace integrations
