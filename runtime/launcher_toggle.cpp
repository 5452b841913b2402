/*
 * Routes both overloads to one hook: the one without an argument fetches the stored handle and
 * passes it to the other.
 */
#include "runtime/launcher_toggle.h"

#include <cstdio>

#include "runtime/app_handle_cell.h"
#include "runtime/fatal.h"
#include "runtime/services.h"

namespace runtime {
void toggle_launcher(platform::shell::AppHandle& app) {
  const auto* services = program_services();
  // fatal does not return, so `services` is non-null below.
  if (!services) fatal("toggle_launcher is not bound");
  services->toggle_launcher.get()(app);
}

void toggle_launcher() {
  auto* app = app_handle();
  if (!app) {
    std::fputs("[vudovovudi] app_handle not initialized\n", stderr);
    return;
  }
  toggle_launcher(*app);
}

}  // namespace runtime
