#pragma once
// Test support: a recording stand-in for the system hot keys, and the hooks
// the shortcut commands take, bound to it and to a counting tray update.
#include <sstream>

#include "shortcut_handler/shortcut_commands.h"

namespace shortcut_handler::testing {

class RecordingHotKeys : public HotKeys {
 public:
  void register_carbon_hotkeys() override { ++registrations; }
  int registrations = 0;
};

struct RecordingHooks {
  RecordingHotKeys hot_keys;
  int tray_updates = 0;
  std::ostringstream out;
  ShortcutHooks hooks{&hot_keys, [this] { ++tray_updates; }, &out};
};

}  // namespace shortcut_handler::testing
