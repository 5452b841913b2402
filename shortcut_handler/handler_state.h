#pragma once
// ShortcutHandlerState: what the shortcut handler keeps for the process's
// life, made by its install (runtime::OwnedState): the hooks its commands
// call, the registry of parsed bindings, the recognisers' pending presses
// and modifier sides, the filter the key tap asks, whether the shortcuts
// were claimed for loading, and whether the launcher's key was free when it
// was settled. The key threads
// read it until the process ends; the program's Services, which own it, are
// never destroyed.
#include <atomic>

#include "shortcut_handler/global_shortcuts.h"
#include "shortcut_handler/key_recognition.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {

struct ShortcutHandlerState {
  // What the commands and the loading call: the hot keys and the tray.
  ShortcutHooks hooks;
  ShortcutRegistry registry;
  ModifierSides sides;
  PendingCell<PendingChord> chord;
  PendingCell<PendingDoubleTap> double_tap;
  PendingCell<PendingAkimbo> akimbo;
  TapFilterSlot tap_filter;
  // Taken by the first load of the shortcuts; a later load does nothing.
  std::atomic<bool> claimed{false};
  // Whether the launcher's key was free at start: -1 not settled yet, 0 no,
  // 1 yes (or it is not a grabbed hot key).
  std::atomic<int> launcher_key_free{-1};
  // The global shortcuts are registered and their threads (clipboard
  // monitor, key tap, shortcut handling) run; set once at the end of their
  // set-up.
  std::atomic<bool> started{false};
  // Set while the settings page records a shortcut, so the chord machinery
  // neither starts nor completes chords and lets chord keys through. The
  // pages set and clear it, and destroying the settings window clears it.
  std::atomic<bool> chords_disengaged{false};
};

// The recognisers' context over `state`: its registry, sides and pending
// presses, the steady clock, standard output; the paste guard is the
// caller's to give.
RecognitionContext recognition_context(ShortcutHandlerState& state);

// Loading over `state`: the program's application handle, paths and keys,
// the hooks, the recognisers' context and the tap filter of `state`; the
// clipboard's paste guard and instant-send arming are the caller's to give.
ShortcutLoadSetup load_setup(ShortcutHandlerState& state);

// Clears the pending chord, double tap and akimbo press, in this order, each
// under its own lock. The shortcut-editing commands run it first.
void reset_recognition_state(ShortcutHandlerState& state);

}  // namespace shortcut_handler
