#pragma once
// Built-in items and system actions. Other subsystems read the catalogue of
// the launcher's own entries (catalog.h); the system commands they run, the
// result actions through the system's tools, the front application and its
// browser page (the clipboard's front_app, CURRENT_URL) and the kill view's process list
// are bound by install_builtins.
#include "builtins/catalog.h"
#include "runtime/services.h"

namespace builtins {

// Binds activate, get_current_application, get_ps_list, the system-query and sticker
// commands, the say task and services.run_builtin_system_command (over the
// program's context and its integrations), and
// starts the front-application notices once the launcher page has mounted.
void install_builtins(runtime::Services& services);

// Runs `say` with "--" and the word (no shell) and waits; a missing `say` or
// a failed end is ignored.
void say_word_task(const std::string& word);

}  // namespace builtins
