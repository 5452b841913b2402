#pragma once
// The global shortcuts: keybindings.json (its defaults, start-up repair and
// the realm pruning), the accelerator grammar, the registry of parsed
// bindings with the recognisers' pending presses, the page commands that
// change a binding, and the dispatcher that acts on a fired binding.
#include <functional>

#include "runtime/services.h"
#include "shortcut_handler/accelerator.h"
#include "shortcut_handler/global_shortcuts.h"
#include "shortcut_handler/handler_state.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/shortcut_commands.h"
#include "shortcut_handler/shortcut_dispatch.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {

// The system hot keys' owner binds its registration into the hooks of the
// handler installed into `services` (its state's), the tray its
// launcher-accelerator update; both at setup, before the event loop runs.
void bind_hot_keys(runtime::Services& services, HotKeys& hot_keys);
void bind_tray_launcher_accelerator(runtime::Services& services, std::function<void()> update);

// Makes the handler's state (handler_state.h), kept by `services`, and
// binds the shortcut commands over it.
void install_shortcut_handler(runtime::Services& services);

// The state of the handler installed into `services`.
ShortcutHandlerState& shortcut_handler_state(runtime::Services& services);

// Repairs or writes keybindings.json (ensure_keybindings_file) with the
// program's application handle and the realm database of `services`.
void ensure_keybindings_file(runtime::Services& services);

// Loads keybindings.json into the handler's state and registers the
// shortcuts (load_and_register_shortcuts); only the first call does
// anything.
void register_shortcuts(runtime::Services& services);

// The launcher start's registration: on the Services' pool, keybindings.json
// repaired, then loaded and registered (its threads, the clipboard watcher
// among them, start there). Returns at once.
void spawn_shortcut_registration(runtime::Services& services);

}  // namespace shortcut_handler
