#include "builtins/builtins.h"

#include "runtime/lifecycle.h"

namespace builtins {

void install_builtins(runtime::Services& services) {
  bind_front_app_commands(services.commands);
  services.lifecycle.add(runtime::Phase::AfterMount, "front application notices", [] { start_front_app_notices(); });
}

}  // namespace builtins
