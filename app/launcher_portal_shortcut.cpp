#include "app/launcher_portal_shortcut.h"

#include <chrono>
#include <memory>

#include "platform/global_shortcuts_portal.h"
#include "platform/log.h"
#include "platform/named_thread.h"
#include "runtime/launcher_toggle.h"

namespace app {

void register_launcher_portal_shortcut(platform::shell::AppHandle& app, std::ostream& out) {
  auto thread = platform::start_thread({"portal-shortcut"}, [&app, &out] {
    // The desktop asks the user to confirm; the wait is long on purpose.
    auto registration = platform::register_portal_shortcut(
        {kPortalShortcutId, "Show or hide the Vantrel launcher", "ALT+space"},
        [&app] { app.post_to_main([&app] { runtime::toggle_launcher(app); }); }, std::chrono::minutes(5));
    if (!registration) {
      platform::log_stream(platform::LogLevel::Info, out)
          << "[shortcut_handler]: " << registration.error() << std::endl;
      return;
    }
    platform::log_stream(platform::LogLevel::Info, out)
        << "[shortcut_handler]: the desktop shows the launcher on " << (*registration)->trigger() << std::endl;
    // Kept for the program's life: dropping it would close the session.
    static auto* kept = std::move(*registration).release();
    (void)kept;
  });
  if (!thread) {
    platform::log_stream(platform::LogLevel::Warning, out)
        << "[shortcut_handler]: the portal shortcut could not start: " << thread.error() << std::endl;
  }
}

}  // namespace app
