#include "platform/shell/gtk_shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/app_handle.h"
#include "platform/shell/deferred_pages.h"
#include "platform/shell/gtk_test_support.h"
#include "platform/shell/web_acceleration.h"
#include "platform/x11_test_support.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/keysym.h>
#include <webkit2/webkit2.h>

// Under LeakSanitizer (debug preset): fontconfig keeps a cache for the life
// of the process, which is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace platform::shell {
namespace {

// The test application: one empty page, index.html, and no window yet.
AppBuilder one_page_app() {
  AppBuilder builder;
  builder.identity = {"shell-test", "1.0.0", "com.vantrel.shell-test"};
  builder.pages = static_pages({{"index.html", "<!doctype html><title>t</title>"}}, "");
  return builder;
}

TEST(GtkShell, WindowOperationFromWorkerRunsOnMainThread) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder = one_page_app();
  WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.title = "before";
  config.visible = false;
  builder.windows.push_back(config);

  const auto main_thread = std::this_thread::get_id();
  struct Seen {
    std::string title_on_worker;  // right after the worker asked
    std::string title_on_main;    // when the main thread next ran a task
    std::thread::id task_thread;
    std::vector<RunEvent::Kind> events;
  } seen;
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    seen.events.push_back(event.kind);
    if (event.kind != RunEvent::Kind::Ready) return;
    auto window = app.window("main");
    ASSERT_NE(window, nullptr);
    // The main thread waits here, so nothing posted can run before the join.
    std::thread([&, window] {
      window->set_title("from a worker");
      window->set_size({640, 300});
      seen.title_on_worker = window->state().title;
      app.post_to_main([&, window] {
        seen.title_on_main = window->state().title;
        seen.task_thread = std::this_thread::get_id();
        app.exit(7);
      });
    }).join();
  });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(seen.title_on_worker, "before");
  EXPECT_EQ(seen.title_on_main, "from a worker");
  EXPECT_EQ(seen.task_thread, main_thread);
  EXPECT_EQ(seen.events,
            (std::vector<RunEvent::Kind>{RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::Exit}));
}

// A hidden window named for a page loaded when first shown has no page
// (no web process) until it is shown; the other hidden window loads its own
// at once, and a deferred window created visible is not held back.
TEST(GtkShell, DeferredPageLoadsWhenTheWindowIsFirstShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder = one_page_app();
  for (const auto& [label, visible] :
       {std::pair{"main", false}, std::pair{"later", false}, std::pair{"later-visible", true}}) {
    WindowConfig config;
    config.label = label;
    config.page = "index.html";
    config.visible = visible;
    builder.windows.push_back(config);
  }
  load_pages_when_first_shown({"later", "later-visible"});
  const auto uri = [](AppHandle& app, const char* label) {
    const char* text = webkit_web_view_get_uri(native_web_view(*app.window(label)));
    return std::string(text ? text : "");
  };
  struct Seen {
    std::string main, later_hidden, later_shown, later_visible;
  } seen;
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    seen.main = uri(app, "main");
    seen.later_hidden = uri(app, "later");
    seen.later_visible = uri(app, "later-visible");
    app.window("later")->show();
    app.post_to_main([&] {
      seen.later_shown = uri(app, "later");
      app.exit(0);
    });
  });
  load_pages_when_first_shown({});
  ASSERT_TRUE(code) << code.error();
  EXPECT_NE(seen.main.find("index.html"), std::string::npos) << seen.main;
  EXPECT_EQ(seen.later_hidden, "");
  EXPECT_NE(seen.later_shown.find("index.html"), std::string::npos) << seen.later_shown;
  EXPECT_NE(seen.later_visible.find("index.html"), std::string::npos) << seen.later_visible;
}

// The real probe on this machine's display decides the policy of the real
// web view: "never" without hardware acceleration. A machine without render
// nodes (this one's containers, Xvfb) draws on the processor.
TEST(GtkShell, WebViewAccelerationFollowsTheMachine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder = one_page_app();
  WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.visible = false;
  builder.windows.push_back(config);
  std::optional<WebAcceleration> expected;
  WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    expected = choose_web_acceleration(probe_graphics(gdk_display_get_default()));
    policy = webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(native_web_view(*app.window("main"))));
    app.exit(0);
  });
  ASSERT_TRUE(code) << code.error();
  ASSERT_TRUE(expected);
  if (!std::filesystem::exists("/dev/dri")) {
    EXPECT_FALSE(expected->hardware) << expected->reason;
  }
  if (expected->hardware) {
    EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << expected->reason;
  } else {
    EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << expected->reason;
  }
}

// On the real window: a close request the window's handler refuses leaves
// the window mapped; a later one it lets through destroys it, as does
// destroy() whatever the handler says.
TEST(GtkShell, WindowHandlerRefusesACloseRequest) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder = one_page_app();
  for (const char* label : {"first", "second"}) {
    WindowConfig config;
    config.label = label;
    config.page = "index.html";
    builder.windows.push_back(config);
  }
  struct Seen {
    int refused = 0;
    bool alive_after_refusal = false;
    bool first_gone = false, second_gone = false;
  } seen;
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    auto first = app.window("first");
    auto second = app.window("second");
    first->set_event_handler([&](const WindowEvent& e) {
      if (e.kind != WindowEvent::Kind::CloseRequested) return CloseResponse::Proceed;
      return ++seen.refused == 1 ? CloseResponse::Refuse : CloseResponse::Proceed;
    });
    second->set_event_handler([](const WindowEvent&) { return CloseResponse::Refuse; });
    first->close();  // the delete-event of a click on the close button
    app.post_to_main([&app, &seen, first, second] {
      seen.alive_after_refusal = app.window("first") != nullptr && !first->state().destroyed;
      first->close();
      second->destroy();
      app.post_to_main([&app, &seen] {
        seen.first_gone = app.window("first") == nullptr;
        seen.second_gone = app.window("second") == nullptr;
        app.exit(0);
      });
    });
  });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(seen.refused, 2);
  EXPECT_TRUE(seen.alive_after_refusal);
  EXPECT_TRUE(seen.first_gone);
  EXPECT_TRUE(seen.second_gone);
}

// On the real X server: windows that would stand half off the screen (a
// place remembered on a larger desktop) are shown inside it, whether they
// come up visible, are shown later or are moved there.
TEST(GtkShell, WindowsAreShownWhereTheScreenShowsThem) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder = one_page_app();
  for (const auto& [label, visible] :
       {std::pair{"visible", true}, std::pair{"shown-later", false}, std::pair{"moved", false}}) {
    WindowConfig config;
    config.label = label;
    config.page = "index.html";
    config.size = {860, 640};
    config.resizable = false;
    config.position = Position{-430, -94};
    config.visible = visible;
    builder.windows.push_back(config);
  }
  std::map<std::string, std::pair<int, int>> placed;
  std::pair<int, int> screen{0, 0};
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    app.window("shown-later")->show();
    auto moved = app.window("moved");
    moved->show();
    moved->set_position({5000, 5000});
    app.post_to_main([&] {
      GdkRectangle area{};
      gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
      screen = {area.x + area.width, area.y + area.height};
      testing_gtk::when(
          [&] {
            for (const char* label : {"visible", "shown-later", "moved"}) {
              const auto state = app.window(label)->state();
              placed[label] = {static_cast<int>(state.outer_position.x), static_cast<int>(state.outer_position.y)};
            }
            return std::all_of(placed.begin(), placed.end(),
                               [](const auto& p) { return p.second.first >= 0 && p.second.second >= 0; });
          },
          [&app] { app.exit(0); }, std::chrono::seconds(10));
    });
  });
  ASSERT_TRUE(code) << code.error();
  ASSERT_GT(screen.first, 0);
  for (const auto& [label, at] : placed) {
    EXPECT_GE(at.first, 0) << label;
    EXPECT_GE(at.second, 0) << label;
    EXPECT_LE(at.first + 860, screen.first) << label;
    EXPECT_LE(at.second + 640, screen.second) << label;
  }
  EXPECT_EQ(placed.size(), 3u);
}

// Many page calls in flight at once through the real web view, answered on
// the main thread and from worker threads in any order, with calls held
// unanswered through an idle spell of the page first (WebKit moves to new
// script contexts meanwhile) and then answered, half of them as rejections:
// every promise settles with its own answer and the program survives it.
// Answers made as script values damaged WebKit's memory within a few tens of
// thousands of calls, or at once for calls held through an idle spell;
// VANTREL_REPLY_STRESS sets the count for a longer run by hand. The longest
// test of the suite, and kept so: the 11-second idle spell and the 60,000
// calls are the two ways the damage showed, so a shorter run would no longer
// catch its return.
TEST(GtkShell, ManyConcurrentRepliesReachThePage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  const char* total_text = std::getenv("VANTREL_REPLY_STRESS");
  const int total = total_text ? std::atoi(total_text) : 60000;
  constexpr int kHeld = 200;
  constexpr int kIdleMs = 11000;
  const std::string page =
      "<!doctype html><title>t</title><script>"
      "const S=window.__VANTREL_SHELL__,total=" +
      std::to_string(total) + ",held=" + std::to_string(kHeld) +
      ";let next=0,done=0,bad=0,heldDone=0;"
      "const call=(cmd,args)=>S.post(JSON.stringify({cmd,args}));"
      "function one(){if(next>=total)return;const i=next++;"
      "call('echo',{i,pad:'x'.repeat(i%300)}).then(r=>{if(r!=='1'+JSON.stringify({i}))bad++;},()=>bad++)"
      ".finally(()=>{if(++done===total&&heldDone===held)call('finish',{done,bad});else one();});}"
      "for(let h=0;h<held;h++)call('hold',{h}).then(r=>{if(r!==(h%2?'0':'1')+JSON.stringify({h}))bad++;},()=>bad++)"
      ".finally(()=>{if(++heldDone===held&&done===total)call('finish',{done,bad});});"
      "setTimeout(()=>{call('release',{});for(let k=0;k<64;k++)one();}," +
      std::to_string(kIdleMs) +
      ");"
      "</script>";
  AppBuilder builder;
  builder.identity = {"shell-test", "1.0.0", "com.vantrel.shell-test"};
  builder.pages = static_pages({{"index.html", page}}, "");
  WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.visible = false;
  builder.windows.push_back(config);

  // Workers answer the calls queued to them, a few at a time.
  struct Workers {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<InvokeRequest> queue;
    bool stop = false;
    std::vector<std::thread> threads;
  } workers;
  for (int t = 0; t < 4; ++t) {
    workers.threads.emplace_back([&workers] {
      for (;;) {
        std::unique_lock lock(workers.mutex);
        workers.wake.wait(lock, [&] { return workers.stop || !workers.queue.empty(); });
        if (workers.queue.empty()) return;
        InvokeRequest request = std::move(workers.queue.front());
        workers.queue.pop_front();
        lock.unlock();
        if (request.command == "hold") {
          const nlohmann::json answer = {{"h", request.payload["h"]}};
          if (request.payload["h"].get<int>() % 2) {
            request.reply->reject(answer);
          } else {
            request.reply->resolve(answer);
          }
          continue;
        }
        request.reply->resolve({{"i", request.payload["i"]}});
      }
    });
  }
  std::vector<InvokeRequest> held;  // on the main thread only
  struct Seen {
    int done = -1, bad = -1;
  } seen;
  AppHandle* handle = nullptr;
  builder.invoke_handler([&](InvokeRequest request) {
    if (request.command == "finish") {
      seen.done = request.payload["done"].get<int>();
      seen.bad = request.payload["bad"].get<int>();
      request.reply->resolve(nullptr);
      handle->exit(0);
      return true;
    }
    if (request.command == "hold") {
      held.push_back(std::move(request));
      return true;
    }
    if (request.command == "release") {
      request.reply->resolve(nullptr);
      std::lock_guard lock(workers.mutex);
      for (auto& h : held) workers.queue.push_back(std::move(h));
      held.clear();
      workers.wake.notify_all();
      return true;
    }
    if (request.command != "echo") return false;
    if (request.payload["i"].get<int>() % 3 == 0) {
      request.reply->resolve({{"i", request.payload["i"]}});  // on the main thread, at once
      return true;
    }
    {
      std::lock_guard lock(workers.mutex);
      workers.queue.push_back(std::move(request));
    }
    workers.wake.notify_one();
    return true;
  });
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    handle = &app;
    testing_gtk::after(120000, [&app] { app.exit(3); });
  });
  {
    std::lock_guard lock(workers.mutex);
    workers.stop = true;
  }
  workers.wake.notify_all();
  for (auto& t : workers.threads) t.join();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0) << "the page did not finish its calls in time";
  EXPECT_EQ(seen.done, total);
  EXPECT_EQ(seen.bad, 0);
}

// Under VANTREL_BRIDGE_TIMES each call of the page is written with the
// times it was received, answered and handed to WebKit, in that order, and
// the size of its answer, whether a worker or the main thread answers it.
TEST(GtkShell, BridgeTimesListEachCallWithItsAnswer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("bridge-times-" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(file);
  ::setenv("VANTREL_BRIDGE_TIMES", file.c_str(), 1);  // read at the first call, in this process of its own
  AppBuilder builder = one_page_app();
  builder.pages = static_pages({{"index.html",
                                 "<!doctype html><title>t</title><script>"
                                 "const S=window.__VANTREL_SHELL__;"
                                 "S.post(JSON.stringify({cmd:'echo',args:{n:7}})).then("
                                 "(r)=>S.post(JSON.stringify({cmd:'finish',args:{echoed:r}})));"
                                 "</script>"}},
                               "");
  WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.visible = false;
  builder.windows.push_back(config);
  std::thread worker;
  std::string echoed;
  AppHandle* handle = nullptr;
  builder.invoke_handler([&](InvokeRequest request) {
    if (request.command == "echo") {
      worker = std::thread([reply = request.reply, payload = request.payload] { reply->resolve(payload); });
      return true;
    }
    if (request.command != "finish") return false;
    echoed = request.payload["echoed"].get<std::string>();
    request.reply->resolve(nullptr);
    handle->exit(0);
    return true;
  });
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    handle = &app;
    testing_gtk::after(20000, [&app] { app.exit(3); });
  });
  if (worker.joinable()) worker.join();
  ::unsetenv("VANTREL_BRIDGE_TIMES");
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(*code, 0) << "the page did not finish its calls in time";
  EXPECT_EQ(echoed, R"(1{"n":7})");

  std::ifstream in(file);
  std::map<std::string, std::vector<long long>> lines;
  std::string command;
  long long received = 0, answered = 0, handed = 0, bytes = 0;
  while (in >> command >> received >> answered >> handed >> bytes) {
    lines[command] = {received, answered, handed, bytes};
  }
  std::filesystem::remove(file);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& [name, times] : lines) {
    EXPECT_GT(times[0], 0) << name;
    EXPECT_LE(times[0], times[1]) << name;
    EXPECT_LE(times[1], times[2]) << name;
  }
  EXPECT_EQ(lines["echo"][3], 8);    // 1{"n":7}
  EXPECT_EQ(lines["finish"][3], 5);  // 1null
}

// The text of `script` evaluated in the view's page, into `out` once the page
// answers.
void evaluate(WebKitWebView* view, const char* script, std::string* out) {
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return;
        char* text = jsc_value_to_string(value);
        *static_cast<std::string*>(data) = text ? text : "";
        g_free(text);
        g_object_unref(value);
      },
      out);
}

// Keys the page leaves unhandled come back to the view for its parent
// widget, late: after the keys typed behind them have gone to the page.
// Each reaches the page once, however their answers interleave, and the key
// typed after them too.
TEST(GtkShell, KeysThePageLeavesUnhandledReachItOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  // The keyboard focus is the X server's: a server of the test's own.
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  AppBuilder builder;
  builder.identity = {"shell-test", "1.0.0", "com.vantrel.shell-keys-test"};
  builder.pages = static_pages({{"index.html",
                                 "<!doctype html><title>keys</title><input autofocus><script>"
                                 "window.keys = []; addEventListener('keydown', (e) => keys.push(e.code));</script>"}},
                               "");
  WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.decorations = false;
  builder.windows.push_back(config);

  std::string loaded, keys;
  auto code = run_gtk_application(std::move(builder), [&](AppHandle& app, const RunEvent& event) {
    using testing_gtk::after;
    using testing_gtk::when;
    if (event.kind != RunEvent::Kind::Ready) return;
    auto window = app.window("main");
    window->focus();
    WebKitWebView* view = native_web_view(*window);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const ::Window xid = GDK_WINDOW_XID(gtk_widget_get_window(native_gtk_window(*window)));
    // Ready once the window has the X focus and the page its field.
    when(
        [&, view, display, xid] {
          ::Window focus = 0;
          int revert = 0;
          XGetInputFocus(display, &focus, &revert);
          evaluate(view, "String(document.activeElement?.tagName === 'INPUT' && document.hasFocus())", &loaded);
          return focus == xid && loaded == "true";
        },
        [&, view, display] {
          // Both Shift keys (the page takes no notice of either), typed
          // faster than the page answers, then a letter; on the display the
          // window is on.
          for (KeySym key : {XK_Shift_L, XK_Shift_R, XK_a}) {
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
          }
          XFlush(display);
          // Long enough for answers bounced between the view and the page
          // to show. A fixed wait: it looks for keys that must not arrive,
          // which no condition can announce.
          after(1500, [&, view] {
            evaluate(view, "keys.length + ': ' + keys.slice(0, 6).join(' ')", &keys);
            when([&] { return !keys.empty(); }, [&] { app.exit(0); }, std::chrono::seconds(10));
          });
        });
  });
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(loaded, "true") << "the page never had the focus";
  // How many keys the page heard, and the first of them.
  EXPECT_EQ(keys, "3: ShiftLeft ShiftRight KeyA");
}

}  // namespace
}  // namespace platform::shell
