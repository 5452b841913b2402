/*
 * Connects the front application reader to the running program: it supplies the browser lookups,
 * answers the two commands and starts the thread that feeds the cells. That thread writes
 * `front_app`, and get_current_application reads the same cell.
 */
#include <iostream>
#include <utility>

#include "builtins/front_app.h"
#include "builtins/ps_list.h"
#include "commands/commands.h"
#include "items/items.h"
#include "platform/active_window_notices.h"
#include "runtime/cells.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/thread_start.h"
#include "window/window.h"

namespace builtins {

BrowserLookups program_browser_lookups() {
  // The hooks are fetched on each call, not when the lookups are built.
  return {[](const std::string& name) { return window::window_hooks().browser_app_names.get()(name); },
          [](const std::string& name) { return window::window_hooks().active_tab_url.get()(name); }};
}

void bind_front_app_commands(commands::CommandRegistry& registry, runtime::TextCell& front_app) {
  // The handler keeps a reference, so the cell must outlive the registry's use of it.
  registry.bind<commands::args::GetCurrentApplication>([&front_app] { return front_app.get(); });
  registry.bind<commands::args::GetPsList>([](commands::CommandRequest request) {
    commands::respond_json(std::move(request),
                           get_ps_list(system_info(), [] { return items::all_indexed_applications(); }));
  });
}

void start_front_app_notices(runtime::TextCell& front_app, std::ostream& err) {
  auto notices = platform::start_active_window_notices();
  if (!notices) {
    err << "front application notices not started: " << notices.error() << std::endl;
    return;
  }
  // The descriptor passes to the thread, and read_frontmost_notices closes it when the stream
  // ends. `front_app` is held by reference and must live as long as that thread.
  runtime::spawn_thread({.name = "front-app-notices"}, [fd = notices->release(), &front_app] {
    read_frontmost_notices(fd, program_browser_lookups(), {&front_app, &runtime::CURRENT_URL});
  });
}

}  // namespace builtins
