/*
 * Runs the start sequence, page-call routing, events, window operations and exit against a
 * FakeShell. Most tests take their shell from make_shell(), whose plug-ins, command handler, setup
 * routine and run-event callback write to logs held by the fixture, and call start() before
 * anything else. Tests that need a different permission check or a failing setup build a shell of
 * their own.
 */
#include "platform/shell/fake_shell.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::shell {
namespace {

using nlohmann::json;

// A plug-in that records its start and echoes its one command.
class EchoPlugin : public Plugin {
 public:
  // The log is held by reference: both plug-ins append to the fixture's vector, which therefore
  // shows their order relative to setup and Ready.
  EchoPlugin(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  std::string name() const override { return name_; }
  sorvane::Result<void> initialize(AppHandle& app) override {
    // The window count proves the order of the start: plug-ins are expected to see 0 windows, the
    // setup routine 2.
    log_.push_back(name_ + " saw " + std::to_string(app.windows().size()) + " windows");
    return sorvane::ok();
  }
  bool handle(AppHandle&, std::string_view command, InvokeRequest request) override {
    // False means the command is not this plug-in's, and the request is left unanswered here.
    if (command != "echo") return false;
    request.reply->resolve(request.payload);
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// State that the shell finds by its type. It starts at 41 and the setup routine adds one, so
// reading 42 shows that setup ran once on the managed object.
struct Counter {
  int value = 0;
};

// Pages start hidden, so a window that later reports visible was shown by an operation. With
// `create` false the window is configured but not made at start.
WindowConfig page_window(std::string label, bool create = true) {
  WindowConfig config;
  config.label = std::move(label);
  config.page = "index.html";
  config.create = create;
  config.visible = false;
  return config;
}

// Admits the echo plug-in for "main" only, and the shell's event commands
// for every window.
bool test_check(const CallOrigin& caller, std::string_view key) {
  // The prefix admits unknown event commands too, which is why "plugin:event|nothing" ends in "not
  // found" and not in "not allowed".
  if (key.starts_with("plugin:event|")) return true;
  // The "first" plug-in has the same command but is left out, so its refusal comes from this check
  // and not from a missing handler.
  return key == "plugin:second|echo" && caller.window == "main";
}

class FakeShellTest : public ::testing::Test {
 protected:
  // Builds a shell but does not start it, so each test calls start() itself. A second call in one
  // test would replace the shell and invalidate the earlier reference.
  FakeShell& make_shell() {
    AppBuilder builder;
    builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
    builder.paths = {"/data/app", "/res", "/home/ada", "/tmp"};
    builder.windows = {page_window("main"), page_window("later", false), page_window("onboarding")};
    builder.capability_check = test_check;
    builder.plugin(std::make_unique<EchoPlugin>("first", log_)).plugin(std::make_unique<EchoPlugin>("second", log_));
    builder.manage(Counter{41});
    builder.invoke_handler([this](InvokeRequest request) {
      if (request.command == "greet") {
        request.reply->resolve({{"hello", request.caller.window}});
        return true;
      }
      if (request.command == "later") {
        // The reply is copied into the thread, and the join makes sure the answer is there before
        // the handler returns. The test can then read it without waiting.
        std::thread([reply = request.reply] { reply->resolve("from a worker"); }).join();
        return true;
      }
      // Only names the handler declines are logged, so handler_saw_ shows which unknown commands
      // got this far.
      handler_saw_.push_back(request.command);
      return false;
    });
    builder.setup_routine([this](AppHandle& app) -> sorvane::Result<void> {
      log_.push_back("setup saw " + std::to_string(app.windows().size()) + " windows");
      app.state<Counter>()->value++;
      return sorvane::ok();
    });
    shell_ = std::make_unique<FakeShell>(std::move(builder), [this](AppHandle&, const RunEvent& event) {
      if (event.kind == RunEvent::Kind::Ready) log_.push_back("ready");
    });
    return *shell_;
  }

  // Declared before shell_, and so destroyed after it: the plug-ins and callbacks inside the shell
  // refer to these logs.
  std::vector<std::string> log_;
  std::vector<std::string> handler_saw_;
  std::unique_ptr<FakeShell> shell_;
};

TEST_F(FakeShellTest, StartRunsPluginsWindowsSetupThenReady) {
  auto& shell = make_shell();
  ASSERT_TRUE(shell.start());
  EXPECT_EQ(shell.plugin_init_order(), (std::vector<std::string>{"first", "second"}));
  // One log shared by plug-ins, setup and callback gives the order across all of them, which
  // separate logs could not show.
  EXPECT_EQ(log_,
            (std::vector<std::string>{"first saw 0 windows", "second saw 0 windows", "setup saw 2 windows", "ready"}));
  auto created = shell.created_windows();
  // Three windows are configured, but "later" has `create` false, so two are made, in the order of
  // the configuration.
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].label, "main");
  EXPECT_EQ(created[1].label, "onboarding");
  EXPECT_FALSE(shell.window("main")->is_visible());
  EXPECT_EQ(shell.window("later"), nullptr);
  EXPECT_EQ(shell.state<Counter>()->value, 42);
  // No std::string was ever managed, and a type without state yields a null pointer.
  EXPECT_EQ(shell.state<std::string>(), nullptr);
}

TEST_F(FakeShellTest, BridgeRoutesAndRefuses) {
  auto& shell = make_shell();
  ASSERT_TRUE(shell.start());
  struct Case {
    std::string window;
    std::string command;
    bool local;
    bool ok;
    json value;
  };
  // Names are matched with case, so "Greet" is unknown while "greet" answers. test_check would say
  // no to "greet", yet the local cases expect success: application commands from local pages do
  // not depend on that check. "plugin:broken" has no "|" and must fail without reaching the
  // application's handler.
  const Case cases[] = {
      {"main", "greet", true, true, {{"hello", "main"}}},
      {"onboarding", "greet", true, true, {{"hello", "onboarding"}}},
      {"main", "Greet", true, false, "Command Greet not found"},
      {"main", "later", true, true, "from a worker"},
      {"main", "plugin:second|echo", true, true, {{"x", 1}}},
      {"onboarding", "plugin:second|echo", true, false, "Command plugin:second|echo not allowed by ACL"},
      {"main", "plugin:first|echo", true, false, "Command plugin:first|echo not allowed by ACL"},
      {"main", "plugin:nothing|echo", true, false, "Command plugin:nothing|echo not allowed by ACL"},
      {"main", "plugin:event|nothing", true, false, "Command plugin:event|nothing not found"},
      {"main", "plugin:broken", true, false, "Command plugin:broken not found"},
      // A page the application did not serve reaches no handler at all.
      {"browser", "greet", false, false, "Command greet not allowed by ACL"},
      {"browser", "unknown", false, false, "Command unknown not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto call = shell.invoke(c.window, c.command, {{"x", 1}}, c.local);
    // Each of these calls is answered before invoke() returns, so the loop never needs
    // run_pending(). The assertion comes first because an unanswered record would only show a
    // misleading null value.
    ASSERT_TRUE(call->answered) << c.command;
    EXPECT_EQ(call->ok, c.ok) << c.window << " " << c.command;
    EXPECT_EQ(call->value, c.value) << c.window << " " << c.command;
  }
  // Only the two local unknown names reached the handler.
  EXPECT_EQ(handler_saw_, (std::vector<std::string>{"Greet"}));
}

TEST_F(FakeShellTest, WindowAppearanceIsQueriedAndHeard) {
  AppBuilder builder;
  builder.windows = {page_window("main"), page_window("onboarding")};
  // The fixture's check admits no window commands, so this test needs a shell that allows
  // everything.
  builder.capability_check = [](const CallOrigin&, std::string_view) { return true; };
  FakeShell shell(std::move(builder));
  ASSERT_TRUE(shell.start());
  // No theme is fixed in the configuration, and such a window starts light.
  EXPECT_EQ(shell.invoke("main", "plugin:window|theme")->value, "light");
  EXPECT_TRUE(shell.invoke("main", "plugin:event|listen", {{"event", std::string(kThemeChangedEvent)}})->ok);
  shell.set_window_theme("main", Theme::Dark);
  shell.set_window_theme("onboarding", Theme::Dark);  // its page does not listen
  EXPECT_EQ(shell.invoke("main", "plugin:window|theme")->value, "dark");
  EXPECT_EQ(shell.window("main")->state().theme, Theme::Dark);
  auto deliveries = shell.deliveries();
  // Both windows changed, but only "main" had asked to listen, so one delivery is expected.
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].window, "main");
  EXPECT_EQ(deliveries[0].event, kThemeChangedEvent);
  EXPECT_EQ(deliveries[0].payload, "dark");
}

TEST_F(FakeShellTest, EventsReachListeningPagesAndBackEndListeners) {
  auto& shell = make_shell();
  ASSERT_TRUE(shell.start());
  std::vector<json> heard;
  auto id = shell.listen("page-said", [&](const json& payload) { heard.push_back(payload); });

  EXPECT_TRUE(shell.invoke("main", "plugin:event|listen", {{"event", "tick"}})->ok);
  // A name with a space and "!" is refused, and so is a call without any name on the next line.
  EXPECT_FALSE(shell.invoke("main", "plugin:event|listen", {{"event", "bad name!"}})->ok);
  EXPECT_FALSE(shell.invoke("main", "plugin:event|listen", json::object())->ok);

  shell.emit("tick", {{"n", 1}});                   // main listens, onboarding does not
  shell.emit_to("onboarding", "tick", {{"n", 2}});  // not listening: not delivered
  shell.emit_to("main", "tick", {{"n", 3}});
  // An event sent by a page reaches the back-end listener in the same way as one from emit().
  EXPECT_TRUE(shell.invoke("onboarding", "plugin:event|emit", {{"event", "page-said"}, {"payload", "hi"}})->ok);
  EXPECT_TRUE(shell.invoke("main", "plugin:event|unlisten", {{"event", "tick"}})->ok);
  shell.emit("tick", {{"n", 4}});
  // Removed before the last emit, so "unheard" must not appear in `heard`.
  shell.unlisten(id);
  shell.emit("page-said", "unheard");

  auto deliveries = shell.deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].window, "main");
  EXPECT_EQ(deliveries[0].payload, json({{"n", 1}}));
  EXPECT_EQ(deliveries[1].payload, json({{"n", 3}}));
  EXPECT_EQ(heard, std::vector<json>{"hi"});
  // Every emit is recorded, delivered or not.
  auto emitted = shell.emitted();
  // The six are n=1 to n=4 on "tick", the page's "page-said" and the final "unheard". Only n=1 and
  // n=3 reached a page: n=2 went to a window that does not listen, and n=4 came after unlisten.
  ASSERT_EQ(emitted.size(), 6u);
  EXPECT_EQ(emitted[1].target, "onboarding");
  EXPECT_EQ(emitted[1].event, "tick");
}

TEST_F(FakeShellTest, WindowOperationFromWorkerRunsOnMainThread) {
  auto& shell = make_shell();
  ASSERT_TRUE(shell.start());
  auto main_window = shell.window("main");
  std::thread worker([&] {
    main_window->set_size({750, 440});
    main_window->show();
  });
  // Joining first makes the next checks meaningful: both operations are certainly posted, so an
  // empty record means they wait in the queue and not that the worker was slow.
  worker.join();
  EXPECT_TRUE(shell.window_ops().empty());  // waiting for the main thread
  EXPECT_FALSE(main_window->is_visible());
  // One task for each operation, run in the order posted: the size first, then the showing.
  EXPECT_EQ(shell.run_pending(), 2u);
  auto ops = shell.window_ops();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].op.kind, WindowOp::Kind::SetSize);
  EXPECT_EQ(ops[1].op.kind, WindowOp::Kind::Show);
  for (const auto& op : ops) EXPECT_EQ(op.thread, std::this_thread::get_id());
  EXPECT_TRUE(main_window->is_visible());
  EXPECT_EQ(main_window->state().inner_size.height, 440);
}

// A window's own handler sees its events before the run-event callback and
// can refuse a close request; destroy() passes no request to refuse.
TEST_F(FakeShellTest, WindowHandlerCanRefuseAClose) {
  auto& shell = make_shell();
  ASSERT_TRUE(shell.start());
  auto first_run = shell.window("onboarding");
  std::vector<std::string> seen;
  // Captured by reference, so the test changes the handler's answer between the two closes without
  // installing a new one.
  bool refuse = true;
  first_run->set_event_handler([&](const WindowEvent& event) {
    seen.push_back(to_string(event.kind));
    return refuse ? CloseResponse::Refuse : CloseResponse::Proceed;
  });
  // Called on the main thread, so the operation takes effect at once and no run_pending() is
  // needed.
  first_run->close();
  EXPECT_NE(shell.window("onboarding"), nullptr);
  EXPECT_FALSE(first_run->state().destroyed);
  // Refusing anything but a close request changes nothing.
  EXPECT_TRUE(shell.raise_window_event("onboarding", WindowEvent::of(WindowEvent::Kind::Focused)));
  refuse = false;
  first_run->close();
  EXPECT_EQ(shell.window("onboarding"), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"close-requested", "focused", "close-requested", "destroyed"}));

  auto main_window = shell.window("main");
  main_window->set_event_handler([&](const WindowEvent& event) {
    seen.push_back(std::string("main ") + to_string(event.kind));
    // Refuses everything, yet the window still goes: destroy() raises only Destroyed, and the
    // answer to that has no effect.
    return CloseResponse::Refuse;
  });
  main_window->destroy();
  EXPECT_EQ(shell.window("main"), nullptr);
  EXPECT_EQ(seen.back(), "main destroyed");
  // The run-event callback heard every one of them.
  int window_events = 0;
  for (const auto& event : shell.run_events()) window_events += event.kind == RunEvent::Kind::Window;
  // Four events from "onboarding" (two close requests, one focus, one destroyed) and one destroyed
  // from "main".
  EXPECT_EQ(window_events, 5);
}

TEST(FakeShell, CoreWindowPathAndAppCommands) {
  struct Case {
    std::string command;
    json args;
    bool ok;
    json value;
  };
  // The cases run in order on one shell and build on each other: inner_size expects the 750 by 112
  // set just before it, and is_visible is true only because show ran first. "onboarding" was never
  // shown and stays hidden. Joining "/res", "sounds" and "../ding.mp3" cancels the "sounds" part
  // and leaves "/res/ding.mp3".
  const Case cases[] = {
      {"plugin:path|resolve_directory", {{"directory", "appData"}}, true, "/data/app"},
      {"plugin:path|resolve_directory", {{"directory", "resource"}}, true, "/res"},
      {"plugin:path|resolve_directory", {{"directory", "nowhere"}}, false, "unknown path: nowhere"},
      {"plugin:path|join", {{"paths", {"/res", "sounds", "../ding.mp3"}}}, true, "/res/ding.mp3"},
      {"plugin:path|join",
       {{"paths", "x"}},
       false,
       "invalid args `paths` for command `plugin:path|join`: invalid type: string, expected a sequence"},
      {"plugin:path|basename", {{"path", "/a/b.webp"}}, true, "b.webp"},
      {"plugin:path|extname", {{"path", "/a/b.webp"}}, true, "webp"},
      {"plugin:app|version", json::object(), true, "0.9.42"},
      {"plugin:window|set_size", {{"value", {{"width", 750}, {"height", 112}}}}, true, nullptr},
      {"plugin:window|inner_size", json::object(), true, {{"width", 750.0}, {"height", 112.0}}},
      {"plugin:window|show", json::object(), true, nullptr},
      {"plugin:window|is_visible", json::object(), true, true},
      {"plugin:window|is_visible", {{"label", "onboarding"}}, true, false},
      {"plugin:window|hide", {{"label", "nowhere"}}, false, "window not found: nowhere"},
  };
  AppBuilder builder;
  builder.paths = {"/data/app", "/res", "/home/ada", "/tmp"};
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  builder.windows = {page_window("main"), page_window("onboarding")};
  // Everything is admitted, so each expected failure comes from the command itself.
  builder.capability_check = [](const CallOrigin&, std::string_view) { return true; };
  FakeShell open_shell(std::move(builder));
  ASSERT_TRUE(open_shell.start());
  for (const auto& c : cases) {
    auto call = open_shell.invoke("main", c.command, c.args);
    ASSERT_TRUE(call->answered) << c.command;
    EXPECT_EQ(call->ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(call->value, c.value) << c.command << " " << c.args;
  }
}

TEST_F(FakeShellTest, ExitAndFailedStart) {
  auto& shell = make_shell();
  ASSERT_TRUE(shell.start());
  shell.exit(0);
  // The getter returns an optional, and an unset one does not equal 0, so this also proves that a
  // code was stored.
  EXPECT_EQ(shell.exit_code(), 0);
  auto events = shell.run_events();
  // Ready from start(), then ExitRequested and Exit, in that order.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, RunEvent::Kind::ExitRequested);
  EXPECT_EQ(events[2].kind, RunEvent::Kind::Exit);

  AppBuilder failing;
  failing.windows = {page_window("main")};
  failing.setup_routine([](AppHandle&) -> sorvane::Result<void> { return sorvane::err("no database"); });
  FakeShell broken(std::move(failing));
  auto started = broken.start();
  ASSERT_FALSE(started);
  // The setup routine's error comes back from start() with its text unchanged.
  EXPECT_EQ(started.error(), "no database");
  EXPECT_TRUE(broken.run_events().empty());  // no Ready after a failed setup
}

}  // namespace
}  // namespace platform::shell
