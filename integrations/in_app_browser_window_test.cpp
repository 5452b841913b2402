// The in-app browser on the real shell: a page served on 127.0.0.1 opens in
// window "browser" over the launcher panel, reports its finished loads, goes
// back and forward and reloads, and reaches neither the command bridge nor the application's pages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "commands/test_request.h"
#include "integrations/in_app_browser.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/gtk_test_support.h"
#include "runtime/local_http_server_test_support.h"
#include "runtime/percent_encoding.h"

namespace integrations {
namespace {

using nlohmann::json;
using platform::shell::AppHandle;
using platform::shell::RunEvent;
using platform::shell::testing_gtk::when;
using runtime::testing::LocalHttpServer;

// The page reports through an address of its server whether it sees the
// shell's bridge and which user agent it runs under.
constexpr const char* kReportingPage =
    "<!doctype html><title>first</title><script>"
    "const handlers = window.webkit && window.webkit.messageHandlers;"
    "const channel = handlers && handlers.vantrel ? 'open' : 'none';"
    "if (channel === 'open') handlers.vantrel.postMessage('{\"cmd\":\"get_app_settings\"}');"
    "fetch('/report?shell=' + typeof window.__VANTREL_SHELL__ + '&channel=' + channel +"
    "      '&ua=' + encodeURIComponent(navigator.userAgent));"
    "</script><p>first</p>";

// One chain of callbacks drives the test from inside the GTK loop. A step waits until the count of
// finished loads reaches its number, acts, and sets up the next wait; the numbers run from 1 to 6.
// The callbacks only store what they see, and the checks on it follow after the loop has ended.
TEST(InAppBrowserWindow, OpensAPageOverTheLauncherNavigatesAndReachesNoCommand) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  LocalHttpServer server;
  server.route("/first", LocalHttpServer::ok("text/html", kReportingPage));
  server.route("/second", LocalHttpServer::ok("text/html", "<!doctype html><title>second</title><p>second</p>"));
  server.route("/allicons.json?url=https%3A%2F%2F127.0.0.1",
               LocalHttpServer::ok("application/json", R"({"icons": []})"));

  platform::shell::AppBuilder builder;
  builder.identity = {"browser-test", "1.0.0", "com.vantrel.browser-test"};
  // The application's page loads an image from the server: the count of
  // those requests tells which windows ran it.
  builder.pages = platform::shell::static_pages(
      {{"index.html", "<!doctype html><title>launcher</title><img src=\"" + server.url("/app-page-ran") + "\">"}}, "");
  platform::shell::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.size = {750, 440};
  builder.windows.push_back(main);
  // Guards `commands_called` and `finished`, which callbacks fill and the checks at the end read.
  std::mutex mutex;
  std::vector<std::string> commands_called;
  // Records the name of a command that reaches the bridge. The reporting page posts
  // get_app_settings if it finds a channel, so an empty list at the end means that it found none.
  builder.invoke_handler([&](platform::shell::InvokeRequest request) {
    std::lock_guard lock(mutex);
    commands_called.push_back(request.command);
    return false;
  });

  std::vector<json> finished;
  // Takes the mutex itself, which is not recursive, so it must not be called with the lock held.
  auto finished_count = [&] {
    std::lock_guard lock(mutex);
    return finished.size();
  };
  // Compares whole request texts, method and query included, so "GET /first" would not count "GET
  // /first?x=1".
  auto requests_of = [&](const std::string& request) {
    const auto all = server.requests();
    return std::count(all.begin(), all.end(), request);
  };
  BrowserWindowHooks hooks;
  runtime::RequiredHook<std::function<void()>> cede{"cede_control_task"};
  cede.bind([] {});
  hooks.monitor_for_open_position.bind([] { return std::optional<platform::MonitorInfo>(); });
  hooks.set_browser_open.bind([](bool) {});
  hooks.set_cede_focus_pending.bind([](bool) {});
  hooks.place_window_on_mouse_screen.bind(
      [](platform::shell::Window&, const std::optional<platform::MonitorInfo>&) { return sorvane::ok(); });
  application_settings::SettingsCell settings;
  settings.set(application_settings::ApplicationSettings{});
  std::ostringstream out;
  commands::CommandRegistry registry;
  // Filled in by the callbacks and read after the loop. The title starts as a text that differs
  // from the expected empty one, so the check fails if the last steps did not run.
  struct Seen {
    bool browser_made = false, child_of_main = false;
    std::string app_page_title = "(not loaded)";
  } seen;

  // Sends `act` once `loads` loads have finished, then goes on with `next`.
  auto act_after = [&](std::size_t loads, const char* act, std::function<void()> next) {
    // `loads` and `act` are captured by value because act_after returns before the wait is over.
    // The references point at locals of the test body, which outlive the loop.
    when([&, loads] { return finished_count() >= loads; },
         [&, act, next = std::move(next)] {
           // The answer is not looked at. Whether the action worked shows in the next wait, which
           // needs one more finished load.
           auto answer = std::make_shared<commands::testing::Answer>();
           registry.dispatch(commands::testing::make_request("browser_action", {{"act", act}}, answer));
           next();
         });
  };

  auto code = platform::shell::run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // The listener has to be in place before the first page is opened, or its finished load could
    // be missed and the later counts would be one short.
    app.listen(std::string(kWebFinishedEvent), [&](const json& payload) {
      std::lock_guard lock(mutex);
      finished.push_back(payload);
    });
    bind_browser_action_command(registry, app, &out);
    const InAppBrowser browser{
        .app = app,
        .settings = settings,
        .hooks = hooks,
        .cede_control_task = cede,
        .favicon =
            [&](const std::string& origin) { return clipboard::get_favicon_from_domain_v2(origin, server.url("/")); },
        .out = &out,
    };
    open_in_app_browser(browser, server.url("/first"));
    // `browser` is copied into the step, since this Ready callback returns before the step runs
    // and its local would be gone by then.
    when([&] { return finished_count() >= 1 && !server.requests().empty(); },
         [&, browser] {
           auto made = app.window("browser");
           seen.browser_made = made != nullptr;
           if (made) {
             GtkWidget* child = platform::shell::native_gtk_window(*made);
             GtkWidget* parent = platform::shell::native_gtk_window(*app.window("main"));
             // A transient window is one that the window manager keeps above its parent, so this
             // relation is what holds the browser over the launcher.
             seen.child_of_main = child && gtk_window_get_transient_for(GTK_WINDOW(child)) == GTK_WINDOW(parent);
           }
           // Opened while the window already exists, so /second follows /first in one history and
           // "back" has somewhere to go.
           open_in_app_browser(browser, server.url("/second"));
           // Load 2 is /second, "back" makes load 3 /first, "forward" makes load 4 /second and
           // "reload" makes load 5 /second again. The list checked at the end has this order.
           act_after(2, "back", [&] {
             act_after(3, "forward", [&] {
               act_after(4, "reload", [&] {
                 when([&] { return finished_count() >= 5; },
                      [&] {
                        // The application's pages are not served to the browser.
                        if (auto made = app.window("browser")) made->load_url("vantrel-app://localhost/index.html");
                        // The address that is not served still ends in a finished load, the sixth,
                        // so the title can be read at this point.
                        when([&] { return finished_count() >= 6; },
                             [&] {
                               if (auto made = app.window("browser")) {
                                 // WebKit may return null for a page without a title; it is stored
                                 // as an empty text.
                                 const char* title = webkit_web_view_get_title(platform::shell::native_web_view(*made));
                                 seen.app_page_title = title ? title : "";
                                 // A data address has no host. It adds no seventh entry to the
                                 // expected list, so the next wait looks for the message in `out`
                                 // and not for a load count.
                                 made->load_url("data:text/html,nohost");
                               }
                               when([&] { return out.str().find("No host was found") != std::string::npos; },
                                    [&] { app.exit(0); });
                             });
                      });
               });
             });
           });
         });
  });
  ASSERT_TRUE(code) << code.error();

  EXPECT_TRUE(seen.browser_made);
  EXPECT_TRUE(seen.child_of_main);
  std::lock_guard lock(mutex);
  // Compares the complete list, so a missing, additional or reordered load fails as well as a
  // wrong address.
  EXPECT_EQ(finished, (std::vector<json>{{{"url", server.url("/first")}, {"favicon", ""}},
                                         {{"url", server.url("/second")}, {"favicon", ""}},
                                         {{"url", server.url("/first")}, {"favicon", ""}},
                                         {{"url", server.url("/second")}, {"favicon", ""}},
                                         {{"url", server.url("/second")}, {"favicon", ""}},
                                         {{"url", "vantrel-app://localhost/index.html"}, {"favicon", ""}}}));
  EXPECT_EQ(out.str(), "No host was found for URL: data:text/html,nohost\n");
  EXPECT_EQ(seen.app_page_title, "");  // "launcher" had the page been served
  EXPECT_TRUE(commands_called.empty());
  EXPECT_EQ(requests_of("GET /app-page-ran"), 1);  // the launcher's own page only
  // encodeURIComponent leaves ! ' ( ) * unescaped, so these are passed along to make the text
  // equal to what the page's script sent.
  const std::string report =
      "GET /report?shell=undefined&channel=none&ua=" + runtime::percent_encode(kBrowserUserAgent, "!'()*");
  // At least one and not exactly one, because "back" shows /first again and its script may report
  // a second time.
  EXPECT_GE(requests_of(report), 1) << ::testing::PrintToString(server.requests());
}

}  // namespace
}  // namespace integrations
