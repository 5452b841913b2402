/*
 * Turns a repeated start into a launcher toggle on the handle passed in.
 */
#include "runtime/second_instance.h"

#include "runtime/launcher_toggle.h"

namespace runtime {

void on_second_instance(platform::shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
  (void)args, (void)cwd;
  toggle_launcher(app);
}

}  // namespace runtime
