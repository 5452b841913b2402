/*
 * Ties the shortcut handler to the program's services. Installing makes the state and binds the
 * commands to it, and must come first because the other functions look that state up. At start-up
 * one pool task makes sure the keybindings file exists, then builds a setup over the state, adds
 * the clipboard's two flags and loads.
 */
#include "items/items.h"
#include "mdb/mdb.h"
#include "runtime/app_handle_cell.h"
#include "runtime/task_pool.h"
#include "shortcut_handler/shortcut_handler.h"

namespace shortcut_handler {

// Binds the address, not a copy, so hot_keys must outlive the commands and the loading that use
// it.
void bind_hot_keys(runtime::Services& services, HotKeys& hot_keys) {
  shortcut_handler_state(services).hooks.hot_keys.bind(&hot_keys);
}

void bind_tray_launcher_accelerator(runtime::Services& services, std::function<void()> update) {
  shortcut_handler_state(services).hooks.update_tray_launcher_accelerator.bind(std::move(update));
}

void install_shortcut_handler(runtime::Services& services) {
  auto& state = services.state.make<ShortcutHandlerState>();
  // The hooks are still empty here; bind_hot_keys and bind_tray_launcher_accelerator fill them
  // later.
  bind_shortcut_commands(services.commands, state.hooks, state);
}

ShortcutHandlerState& shortcut_handler_state(runtime::Services& services) {
  return services.state.get<ShortcutHandlerState>();
}

// paste_guard stays unset and must be given before events are recognised, since a Control press
// reads it.
RecognitionContext recognition_context(ShortcutHandlerState& state) {
  RecognitionContext context;
  context.registry = &state.registry;
  context.sides = &state.sides;
  context.chord = &state.chord;
  context.double_tap = &state.double_tap;
  context.akimbo = &state.akimbo;
  context.chords_disengaged = &state.chords_disengaged;
  return context;
}

ShortcutLoadSetup load_setup(ShortcutHandlerState& state) {
  ShortcutLoadSetup setup;
  setup.handle = &runtime::APP_HANDLE;
  setup.context = recognition_context(state);
  setup.hooks = &state.hooks;
  setup.filter = &state.tap_filter;
  setup.claimed = &state.claimed;
  setup.launcher_key_free = &state.launcher_key_free;
  setup.started = &state.started;
  return setup;
}

void register_shortcuts(runtime::Services& services) {
  ShortcutLoadSetup setup = load_setup(shortcut_handler_state(services));
  clipboard::ClipboardState& clipboard = clipboard::clipboard_state(services);
  setup.context.paste_guard = &clipboard.ignore_next_change;
  setup.instant_send_armed = &clipboard.instant_send_armed;
  load_and_register_shortcuts(setup);
}

void ensure_keybindings_file(runtime::Services& services) {
  KeybindingsSetup setup;
  setup.handle = &runtime::APP_HANDLE;
  setup.realm_db = &services.databases.realm;
  ensure_keybindings_file(setup);
}

void spawn_shortcut_registration(runtime::Services& services) {
  // One task keeps the order: the file must be there before loading reads it. services is captured
  // by reference and must outlive the task.
  services.pool.spawn([&services] {
    ensure_keybindings_file(services);
    register_shortcuts(services);
  });
}

}  // namespace shortcut_handler
