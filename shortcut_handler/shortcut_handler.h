#pragma once
// The global shortcuts: keybindings.json (its defaults, start-up repair and
// the realm pruning), the accelerator grammar, and the registry of parsed
// bindings with the recognisers' pending presses.
#include "runtime/services.h"
#include "shortcut_handler/accelerator.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {

// At Ready, when onboarding is complete, repairs keybindings.json on the
// blocking pool.
void install_shortcut_handler(runtime::Services& services);

}  // namespace shortcut_handler
