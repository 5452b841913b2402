#pragma once
// The global shortcuts: keybindings.json (its defaults, start-up repair and
// the realm pruning), the accelerator grammar, the registry of parsed
// bindings with the recognisers' pending presses, the page commands that
// change a binding, and the dispatcher that acts on a fired binding.
#include <functional>

#include "runtime/services.h"
#include "shortcut_handler/accelerator.h"
#include "shortcut_handler/global_shortcuts.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/shortcut_commands.h"
#include "shortcut_handler/shortcut_dispatch.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {

// The process-wide hooks the commands bound by install_shortcut_handler use.
ShortcutHooks& shortcut_hooks();

// The system hot keys' owner binds its registration here, the tray its
// launcher-accelerator update; both at setup, before the event loop runs.
void bind_hot_keys(HotKeys& hot_keys);
void bind_tray_launcher_accelerator(std::function<void()> update);

// Binds the shortcut commands and the dispatcher of fired shortcuts.
void install_shortcut_handler(runtime::Services& services);

// The launcher start's registration: on `pool`, keybindings.json repaired,
// then loaded and registered (its threads, the clipboard watcher among them,
// start there). Returns at once.
void spawn_shortcut_registration(runtime::TaskPool& pool);

}  // namespace shortcut_handler
