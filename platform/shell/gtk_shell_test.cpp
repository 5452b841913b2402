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

}  // namespace
}  // namespace platform::shell
