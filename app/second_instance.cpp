/*
 * A later launch toggles the launcher, whatever its arguments or working folder.
 */
#include "app/second_instance.h"

#include "app/launcher_toggle.h"

namespace app {

void on_second_instance(platform::shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
  (void)args, (void)cwd;
  toggle_launcher(app);
}

}  // namespace app
