#include "platform/shell/gtk_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/shell/app_handle.h"

// Under LeakSanitizer (debug preset): fontconfig keeps a cache for the life
// of the process, which is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace platform::shell {
namespace {

TEST(GtkShell, WindowOperationFromWorkerRunsOnMainThread) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder;
  builder.identity = {"shell-test", "1.0.0", "com.vantrel.shell-test"};
  builder.pages = static_pages({{"index.html", "<!doctype html><title>t</title>"}}, "");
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
  EXPECT_EQ(seen.events, (std::vector<RunEvent::Kind>{RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested,
                                                      RunEvent::Kind::Exit}));
}


// On the real window: a close request the window's handler refuses leaves
// the window mapped; a later one it lets through destroys it, as does
// destroy() whatever the handler says.
TEST(GtkShell, WindowHandlerRefusesACloseRequest) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  AppBuilder builder;
  builder.identity = {"shell-test", "1.0.0", "com.vantrel.shell-test"};
  builder.pages = static_pages({{"index.html", "<!doctype html><title>t</title>"}}, "");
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

}  // namespace
}  // namespace platform::shell
