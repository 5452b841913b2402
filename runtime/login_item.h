#pragma once
// The login item follows the setting "autorun": enabled when it is true,
// disabled when it is false, left alone when it already agrees. A state that
// cannot be read prints "[start] could not read autostart state: <error>" on
// `err` and changes nothing; a failed enable or disable is ignored.
#include <iostream>
#include <ostream>

#include "platform/shell/app_handle.h"
#include "platform/shell/plugins/autostart.h"
#include "sorvane-common/result.h"

namespace runtime {

// The argument the login item starts the program with.
inline constexpr const char* kLoginItemArgument = "--autostart";

// The login item as the shell's plug-in makes it: named after the
// application, starting the running program with the login-item argument.
// Fails when the running program cannot be found.
sorvane::Result<platform::shell::plugins::Autostart> login_item_of(platform::shell::AppHandle& app);

// Turns the login item of `app` on or off.
sorvane::Result<void> set_login_item(platform::shell::AppHandle& app, bool enable);

void sync_login_item(const platform::shell::plugins::Autostart& login_item, bool autorun,
                     std::ostream& err = std::cerr);

}  // namespace runtime
