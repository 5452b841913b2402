#pragma once
// The page commands over the global shortcuts. Each editing command changes
// the running registry, the system hot keys and keybindings.json together:
//
//   register_shortcut {name, shortcut}   checks and parses the binding first
//                                        (a refused call changes nothing),
//                                        then binds it, re-registers the hot
//                                        keys and writes the entry
//   unregister_shortcut {name}           unbinds; "app:"/"cmd:" entries are
//                                        removed, others keep an empty accel
//   toggle_ambidextrous {name, ambi}     the entry's and the binding's ambi
//   load_keyboard_shortcuts {}           the file's JSON value as it stands
//   engage_chord_system {}               chords recognised again
//   disengage_chord_system {}            chords ignored; the pending chord
//                                        is dropped
//   save_hotkey {hotkey}                 accepted and discarded
//
// Replies {"success": true}, or {"message", "success": false} (printed after
// "ERR_MESSAGE: "). The editing commands first drop the recognisers' pending
// presses.
#include <functional>
#include <iosfwd>

#include "commands/commands.h"
#include "runtime/hooks.h"

namespace shortcut_handler {

// The system hot keys: unregisters every hot key registered before and
// registers every enabled combo binding of the registry again. Called after
// the registry's lock is released.
class HotKeys {
 public:
  virtual ~HotKeys() = default;
  virtual void register_carbon_hotkeys() = 0;
};

// What the commands need from other parts of the program. Both hooks are
// required (the start stops when one is left unbound); until they are
// bound an editing command refuses, changing nothing, while the hot keys
// are not, and a change of "openVantrel" while the tray's launcher
// accelerator is not.
struct ShortcutHooks {
  ShortcutHooks() = default;
  // Binds each of the two that is given.
  ShortcutHooks(HotKeys* hot_keys, std::function<void()> update_tray, std::ostream* out);

  // The system hot keys (bound by their owner).
  runtime::RequiredHook<HotKeys*> hot_keys{"hot_keys"};
  // Rebuilds the tray menu after "openVantrel" changed (bound by the tray's
  // owner).
  runtime::RequiredHook<std::function<void()>> update_tray_launcher_accelerator{"update_tray_launcher_accelerator"};
  std::ostream* out = nullptr;  // the commands' report lines; standard output when null
};

inline constexpr const char* kHotKeysUnbound = "Global shortcuts are not available: no hot-key registration is bound";
inline constexpr const char* kTrayUnbound = "The tray's launcher shortcut cannot be updated: no tray is bound";

struct ShortcutHandlerState;

// Binds the seven commands over the handler's bindings and pending presses;
// the handlers keep references to `hooks` and `state`.
void bind_shortcut_commands(commands::CommandRegistry& registry, ShortcutHooks& hooks, ShortcutHandlerState& state);

}  // namespace shortcut_handler
