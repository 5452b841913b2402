#pragma once
// The late bindings between subsystems, made in one place: for each
// subsystem, the hooks it asks of others and who answers them. A
// subsystem's own install binds only what it offers to everyone through the
// Services (runtime/services.h) and the hooks it answers itself; a hook of
// one subsystem that another answers is bound here.
//
// Called once every subsystem is installed, before the start's bound check:
// a hook left out here stops the start with its name (runtime/hooks.h).
#include "runtime/services.h"

namespace app {

void wire_subsystems(runtime::Services& services);

}  // namespace app
