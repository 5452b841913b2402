#include "app/lifecycle_events.h"

#include <atomic>
#include <utility>

#include "commands/commands.h"
#include "window/window.h"

namespace app {

void bind_lifecycle_events(runtime::Services& services) {
  // The launcher panel's flags are made by its install, after this binding
  // and before the page can mount.
  services.lifecycle.add(runtime::Phase::AfterMount, "ui mounted", [&services] {
    window::launcher_flags(services).ui_mounted.store(true, std::memory_order_release);
  });
  // A phase runs once: later calls start nothing.
  services.commands.bind<commands::args::VantrelUiMountComplete>(
      [&lifecycle = services.lifecycle](commands::CommandRequest request) {
        lifecycle.run(runtime::Phase::AfterMount);
        commands::reply_null(std::move(request));
      });
}

platform::shell::RunEventCallback run_event_phases(runtime::Lifecycle& lifecycle,
                                                   platform::shell::RunEventCallback next) {
  return [&lifecycle, next = std::move(next)](platform::shell::AppHandle& app, const platform::shell::RunEvent& event) {
    if (event.kind == platform::shell::RunEvent::Kind::Ready) lifecycle.run(runtime::Phase::Ready);
    if (next) next(app, event);
  };
}

}  // namespace app
