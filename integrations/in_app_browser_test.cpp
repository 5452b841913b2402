/*
 * Runs the in-app browser and its two page commands against a fake shell that records windows,
 * window operations and emitted events instead of showing anything. Work for the main thread waits
 * until run_pending, and the fixture queues background jobs until run_tasks, so a test can look at
 * the state before and after each stage. Most checks note the number of recorded operations first
 * and then compare the exact list that a step added, which pins the order of calls as well as
 * their arguments. The web search test is the exception: it goes through the installed services
 * and waits for a real background job.
 */
#include "integrations/in_app_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "platform/shell/fake_shell.h"
#include "runtime/test_shell.h"

namespace integrations {
namespace {

using commands::testing::Answer;
using nlohmann::json;
using platform::shell::FakeShell;
using platform::shell::WindowEvent;
using platform::shell::WindowOp;
using Strings = std::vector<std::string>;

// Default stream formatting drops a zero fraction, so 750.0 is written as "750" and the expected
// lines need no decimals. It keeps six significant digits, enough for the sizes used here.
std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// "window op [argument]" for each window operation from the `from`th on.
Strings ops_since(const FakeShell& shell, std::size_t from) {
  // `from` is an operation count taken earlier, so set-up calls stay out of the result. With
  // nothing recorded since then, the loop does not run and the list is empty.
  Strings lines;
  const auto records = shell.window_ops();
  for (std::size_t i = from; i < records.size(); ++i) {
    const auto& [window, op, thread] = records[i];
    std::string line = window + " " + to_string(op.kind);
    // Only operations with an argument add text; the rest, such as hide or focus, are left as
    // window and name by the default case.
    switch (op.kind) {
      case WindowOp::Kind::SetSize:
      case WindowOp::Kind::SetMinSize: line += " " + number(op.size.width) + "x" + number(op.size.height); break;
      case WindowOp::Kind::SetPosition: line += " " + number(op.position.x) + "," + number(op.position.y); break;
      case WindowOp::Kind::SetResizable:
      case WindowOp::Kind::SetAlwaysOnTop: line += op.flag ? " on" : " off"; break;
      case WindowOp::Kind::LoadUrl:
      case WindowOp::Kind::EvalScript: line += " " + op.text; break;
      default: break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A launcher panel in a fake shell, the browser's hooks as recorders, its
// tasks run when the test says.
struct BrowserFixture {
  FakeShell shell{runtime::testing::builder_with({"main"})};
  application_settings::SettingsCell settings;
  BrowserWindowHooks hooks;
  runtime::RequiredHook<std::function<void()>> cede{"cede_control_task"};
  int placed = 0, ceded = 0;
  // The launcher panel's flags as the browser sets them.
  bool browser_open = false, cede_focus_pending = false;
  std::vector<std::function<void()>> tasks;
  std::optional<std::string> favicon_answer;
  Strings favicon_asked;
  std::ostringstream out;
  // Holds references to the members above, so it is declared after them. The two empty braces
  // leave favicon and spawn as empty functions, the second in place of the default blocking pool;
  // the constructor must fill both before a test uses the browser.
  InAppBrowser browser{shell, settings, hooks, cede, {}, {}, &out};

  explicit BrowserFixture(application_settings::WindowSize panel = {}) {
    // EXPECT rather than ASSERT, because a failed ASSERT returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(shell.start());
    application_settings::ApplicationSettings record;
    record.vantrelBrowserSize = panel;
    settings.set(record);
    auto main = shell.window("main");
    // These two calls are recorded like any others, which is why tests take op_count after
    // building the fixture. The panel starts at (200, 100), a different place from the one the
    // placement hook gives it, so a frame measured too early would show.
    main->set_position({200, 100});
    main->set_size({750, 440});
    hooks.monitor_for_open_position.bind([] { return std::optional<platform::MonitorInfo>(); });
    // The placement moves the panel, as placing it on another monitor does.
    hooks.place_window_on_mouse_screen.bind(
        [this](platform::shell::Window& window, const std::optional<platform::MonitorInfo>&) -> sorvane::Result<void> {
          ++placed;
          window.set_position({300, 50});
          return sorvane::ok();
        });
    cede.bind([this] { ++ceded; });
    browser.favicon = [this](const std::string& origin) {
      favicon_asked.push_back(origin);
      return favicon_answer;
    };
    // Jobs are only stored here, which lets a test see what is done at once and what is left to
    // the background.
    browser.spawn = [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    hooks.set_browser_open.bind([this](bool open) { browser_open = open; });
    hooks.set_cede_focus_pending.bind([this](bool pending) { cede_focus_pending = pending; });
  }
  void run_tasks() {
    // The list is moved out before it is run, so a job that spawns another adds to a fresh list
    // for the next call and does not disturb this loop. The clear gives the moved-from vector a
    // known empty state.
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& task : now) task();
  }
  std::size_t op_count() const { return shell.window_ops().size(); }
};

// Through the dispatcher: null at once, the address to the system opener.
TEST(WebSearchCommand, RepliesNullAndOpensTheSearchAddress) {
  application_settings::SettingsCell settings;
  settings.set(application_settings::ApplicationSettings{});
  commands::testing::TestServices installed(runtime::testing::test_shell(), settings);
  install_integrations(installed.services);
  // The opener is called from a background thread while the test thread reads the list, so both
  // sides take this lock.
  std::mutex mutex;
  std::vector<std::string> opened;
  browser_window_hooks().open_with_system_opener.bind([&](const std::string& target) {
    std::lock_guard lock(mutex);
    opened.push_back(target);
  });
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(installed.registry.dispatch(
      commands::testing::make_request("search_with_default_web_browser", {{"searchQuery", "a b&c"}}, answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
  // The reply can arrive before the opener has run, so the list is polled for up to 10 seconds. On
  // a timeout the loop ends with the list empty and the last comparison fails, so the test cannot
  // hang here.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      // Held in a block of its own so that it is released before the sleep; otherwise the opener
      // would be kept waiting for most of the time.
      std::lock_guard lock(mutex);
      if (!opened.empty() || std::chrono::steady_clock::now() > limit) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex);
  // The space becomes a plus sign and the ampersand %26; left bare, the ampersand would end the
  // query at "a b" and start another parameter.
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.google.com/search?q=a+b%26c"});
}

TEST(ApplyMainWindowAction, HidesTheLauncherPanelWhenThereIsOne) {
  FakeShell shell(runtime::testing::builder_with({"main", "settings"}));
  ASSERT_TRUE(shell.start());
  apply_main_window_action(shell);
  std::vector<std::string> ops;
  // Lists operations of all windows, so a hide that reached "settings" as well would fail the
  // comparison.
  for (const auto& record : shell.window_ops()) ops.push_back(record.window + " " + to_string(record.op.kind));
  EXPECT_EQ(ops, std::vector<std::string>{"main " + std::string(to_string(WindowOp::Kind::Hide))});

  FakeShell without_main(runtime::testing::builder_with({"settings"}));
  ASSERT_TRUE(without_main.start());
  apply_main_window_action(without_main);
  EXPECT_TRUE(without_main.window_ops().empty());
}

TEST(InAppBrowser, TheWindowCoversThePanelButItsTopAndBottomBands) {
  struct Case {
    double scale;
    platform::shell::Position position;
    platform::shell::Size size;
    std::optional<std::pair<platform::shell::Position, platform::shell::Size>> frame;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The first two rows are the same panel size in points at scales 2 and 1, and both must give 750
  // x 328. That shows the insets are taken after the division: subtracting 112 from 880 pixels
  // first would give 384. The other rows are scales that must be refused.
  const Case cases[] = {
      {2, {200, 100}, {1500, 880}, {{{100, 120}, {750, 328}}}},
      {1, {10, 20}, {750, 440}, {{{10, 90}, {750, 328}}}},
      {0, {200, 100}, {1500, 880}, std::nullopt},
      {-2, {200, 100}, {1500, 880}, std::nullopt},
      {nan, {200, 100}, {1500, 880}, std::nullopt},
      {inf, {200, 100}, {1500, 880}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto frame = browser_window_frame(c.scale, c.position, c.size);
    // Stops the test on a mismatch, so that past the next line both optionals are known to hold a
    // value.
    ASSERT_EQ(frame.has_value(), c.frame.has_value()) << c.scale;
    if (!frame) continue;
    // Exact comparison of doubles works because these inputs are whole numbers divided by 1 or 2,
    // which binary floating point represents exactly.
    EXPECT_EQ(frame->position.x, c.frame->first.x);
    EXPECT_EQ(frame->position.y, c.frame->first.y);
    EXPECT_EQ(frame->size.width, c.frame->second.width);
    EXPECT_EQ(frame->size.height, c.frame->second.height);
  }
}

TEST(InAppBrowser, OpensOverThePlacedPanelThenChangesPagesInPlace) {
  BrowserFixture f({900, 600});
  auto from = f.op_count();
  open_in_app_browser(f.browser, "https://Example.com/a b");
  // Checked before run_pending: the flag is set by the call itself, while the window does not
  // exist until the posted job runs.
  EXPECT_TRUE(f.browser_open);
  f.shell.run_pending();
  ASSERT_NE(f.shell.window("browser"), nullptr);
  const auto created = f.shell.created_windows().back();
  EXPECT_EQ(created.label, "browser");
  // The window gets the serialized parse and not the typed text: the host in lower case and the
  // space escaped.
  EXPECT_EQ(created.url, "https://example.com/a%20b");
  EXPECT_TRUE(created.page.empty());
  EXPECT_EQ(created.parent, "main");
  EXPECT_EQ(created.user_agent, kBrowserUserAgent);
  ASSERT_TRUE(created.position);
  // Measured from the panel after the placement hook moved it to (300, 50), hence y = 50 + 70 =
  // 120. The size comes from the panel while it is still 750 x 440, as the setting's 900 x 600 is
  // applied after the browser is made.
  EXPECT_EQ(created.position->x, 300);
  EXPECT_EQ(created.position->y, 120);
  EXPECT_EQ(created.size.width, 750);
  EXPECT_EQ(created.size.height, 328);
  EXPECT_EQ(f.placed, 1);
  EXPECT_EQ(ops_since(f.shell, from),
            (Strings{"main set_position 300,50", "main set_min_size 750x440", "main set_resizable on",
                     "main set_size 900x600", "main set_always_on_top off"}));

  // A second address: the page changes, the window neither moves nor
  // resizes, the panel is not placed again; its limits and flags are set
  // again, and a browser size with a zero keeps the panel's size.
  if (auto held = f.settings.write()) (*held)->vantrelBrowserSize = {900, 0};
  // Counted again so that the operations of the first opening are not part of the second
  // comparison.
  from = f.op_count();
  open_in_app_browser(f.browser, "https://example.org/");
  f.shell.run_pending();
  EXPECT_EQ(f.placed, 1);
  EXPECT_EQ(ops_since(f.shell, from), (Strings{"browser load_url https://example.org/", "main set_min_size 750x440",
                                               "main set_resizable on", "main set_always_on_top off"}));
}

TEST(InAppBrowser, OpensOnlyWebAddresses) {
  BrowserFixture f;
  const auto from = f.op_count();
  for (const char* address :
       {"file:///etc/passwd", "javascript:alert(1)", "vantrel-app://localhost/index.html", "not an address"}) {
    open_in_app_browser(f.browser, address);
  }
  // Runs anything that was posted, so a refused address that still queued window work would be
  // caught by the checks below.
  f.shell.run_pending();
  EXPECT_FALSE(f.browser_open);
  EXPECT_EQ(f.shell.window("browser"), nullptr);
  EXPECT_EQ(f.op_count(), from);
  EXPECT_EQ(f.out.str(),
            "The Vantrel Browser opens only web addresses, not: file:///etc/passwd\n"
            "The Vantrel Browser opens only web addresses, not: javascript:alert(1)\n"
            "The Vantrel Browser opens only web addresses, not: vantrel-app://localhost/index.html\n"
            "The Vantrel Browser opens only web addresses, not: not an address\n");
}

TEST(InAppBrowser, ClosingWithoutTheWindowOnlyClearsTheFlag) {
  BrowserFixture f;
  const auto from = f.op_count();
  // Set by hand, since nothing was opened here; with the flag already false the test could not
  // tell whether closing clears it.
  f.browser_open = true;
  close_in_app_browser(f.browser);
  EXPECT_FALSE(f.browser_open);
  EXPECT_FALSE(f.cede_focus_pending);
  EXPECT_TRUE(f.tasks.empty());
  EXPECT_EQ(f.op_count(), from);
  EXPECT_EQ(f.out.str(), "");
}

TEST(InAppBrowser, ClosingGivesThePanelBackAndThenTheFocus) {
  BrowserFixture f;
  open_in_app_browser(f.browser, "https://example.com/");
  f.shell.run_pending();
  const auto from = f.op_count();
  // The fixture's jobs have not run yet, so the next checks see only what closing does directly:
  // the browser is gone and the line printed, while the panel is still to be hidden.
  close_in_app_browser(f.browser);
  EXPECT_FALSE(f.browser_open);
  EXPECT_EQ(f.shell.window("browser"), nullptr);
  EXPECT_TRUE(f.cede_focus_pending);  // until the job ends
  EXPECT_EQ(f.out.str(), "Vantrel Browser closed\n");
  f.run_tasks();
  EXPECT_FALSE(f.cede_focus_pending);
  EXPECT_EQ(f.ceded, 1);
  // The first three operations come from the call and the last two from the job, so the browser is
  // destroyed before the panel is hidden.
  EXPECT_EQ(ops_since(f.shell, from), (Strings{"browser close", "browser destroy", "main set_always_on_top on",
                                               "main set_resizable off", "main hide"}));
}

TEST(InAppBrowser, AFinishedLoadWithAHostSendsWebFinishedFromThePool) {
  BrowserFixture f;
  open_in_app_browser(f.browser, "https://example.com/");
  f.shell.run_pending();
  // Raises the event on the window, so it passes through the handler installed when the browser
  // was made; the window must therefore be open first.
  auto load = [&](WindowEvent::Kind kind, std::string url) {
    auto event = WindowEvent::of(kind);
    event.url = std::move(url);
    f.shell.raise_window_event("browser", event);
  };
  auto web_finished = [&] {
    std::vector<nlohmann::json> payloads;
    for (const auto& e : f.shell.emitted()) {
      if (e.event == kWebFinishedEvent) payloads.push_back(e.payload);
    }
    return payloads;
  };
  const auto from = f.op_count();
  // This address has a host, so only the kind of event keeps it from queuing a look-up. The two
  // finished loads after it are stopped by their missing host instead.
  load(WindowEvent::Kind::PageLoadStarted, "http://127.0.0.1:8080/p");
  load(WindowEvent::Kind::PageLoadFinished, "data:text/html,hi");
  load(WindowEvent::Kind::PageLoadFinished, "about:blank");
  EXPECT_TRUE(f.tasks.empty());
  EXPECT_EQ(f.out.str(), "No host was found for URL: data:text/html,hi\nNo host was found for URL: about:blank\n");

  f.favicon_answer = "https://127.0.0.1/icon.png";
  load(WindowEvent::Kind::PageLoadFinished, "http://127.0.0.1:8080/p?q=1");
  // One focus for the four loads raised so far: neither the started load nor those without a host
  // take it. It is also there before run_tasks, so it does not wait for the favicon.
  EXPECT_EQ(ops_since(f.shell, from), Strings{"browser focus"});
  EXPECT_TRUE(web_finished().empty());  // not before the look-up answered
  f.run_tasks();
  // Cleared only after the first job ran, because the fixture reads the answer when the look-up is
  // made and not when it is queued.
  f.favicon_answer.reset();
  load(WindowEvent::Kind::PageLoadFinished, "https://Example.com");
  f.run_tasks();
  // The look-up sees https and the bare host, while the event below keeps the page's own scheme,
  // port and query.
  EXPECT_EQ(f.favicon_asked, (Strings{"https://127.0.0.1", "https://example.com"}));
  EXPECT_EQ(web_finished(), (std::vector<nlohmann::json>{
                                {{"url", "http://127.0.0.1:8080/p?q=1"}, {"favicon", "https://127.0.0.1/icon.png"}},
                                {{"url", "https://example.com/"}, {"favicon", ""}}}));
}

TEST(BrowserActionCommand, RunsTheActAsTheWebViewsOwnNavigation) {
  commands::CommandRegistry registry;
  FakeShell shell(runtime::testing::builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  std::ostringstream out;
  bind_browser_action_command(registry, shell, &out);
  auto call = [&](json args) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request("browser_action", std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->text;
  };
  EXPECT_EQ(call({{"act", "back"}}), "null");
  EXPECT_EQ(out.str(), "The Vantrel Browser is not currently open. Action aborted.\n");
  // A number where text is expected fails while the arguments are read, so the handler is not
  // reached; the request still counts as dispatched and gets an answer.
  EXPECT_NE(call({{"act", 3}}), "null");  // the shell's argument error

  // The window is made directly in the shell, after the command was bound. The command still finds
  // it, because it looks the label up at each call.
  platform::shell::WindowConfig browser;
  browser.label = "browser";
  browser.url = "https://example.com/";
  ASSERT_TRUE(shell.create_window(browser));
  const auto from = shell.window_ops().size();
  // "save" and "Back" are answered with null like the others but add no operation: acts are
  // matched exactly, capitals included.
  for (const char* act : {"back", "forward", "reload", "stop", "save", "Back"}) EXPECT_EQ(call({{"act", act}}), "null");
  EXPECT_EQ(ops_since(shell, from),
            (Strings{"browser go_back", "browser go_forward", "browser reload", "browser stop_loading"}));
}

}  // namespace
}  // namespace integrations
