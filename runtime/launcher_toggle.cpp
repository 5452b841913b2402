#include "runtime/launcher_toggle.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/app_handle_cell.h"
#include "runtime/task_pool.h"
#include "runtime/services.h"

namespace runtime {
void toggle_main_window(platform::shell::AppHandle& app) {
  auto main = app.window("main");
  if (!main) return;
  if (main->is_visible()) {
    main->hide();
  } else {
    main->show();
  }
}

void position_launcher_stand_in(platform::shell::AppHandle& app) {
  // The pause is spent on the pool, not on the main thread.
  runtime::run_on_blocking_pool([&app] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    app.post_to_main([&app] {
      if (auto main = app.window("main")) {
        main->show();
        main->focus();
      }
    });
  });
}

void toggle_launcher(platform::shell::AppHandle& app) {
  const auto* services = program_services();
  if (services && services->toggle_launcher) {
    services->toggle_launcher(app);
  } else {
    toggle_main_window(app);
  }
}

void toggle_launcher() {
  auto* app = app_handle();
  if (!app) {
    std::puts("[vudovovudi] app_handle not initialized");
    return;
  }
  toggle_launcher(*app);
}

}  // namespace runtime
