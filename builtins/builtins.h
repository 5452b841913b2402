#pragma once
// Built-in items and system actions: the front application and its browser
// page (CURRENT_APP, CURRENT_URL), and the kill view's process list.
#include "builtins/front_app.h"
#include "builtins/ps_list.h"
#include "runtime/services.h"

namespace builtins {

// Binds get_current_application and get_ps_list, and starts the
// front-application notices once the launcher page has mounted.
void install_builtins(runtime::Services& services);

}  // namespace builtins
