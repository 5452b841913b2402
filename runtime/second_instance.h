#pragma once
// A second start of the program, forwarded by the single-instance plug-in:
// toggles the launcher. Its arguments and working folder are discarded, so
// "--autostart" there changes nothing.
#include <string>
#include <vector>

#include "platform/shell/app_handle.h"

namespace runtime {

void on_second_instance(platform::shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace runtime
