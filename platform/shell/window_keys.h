#pragma once
// Key accelerators of one window: a key combination typed while the window
// has the focus runs an action instead of reaching the page. The desktop has
// no application menu bar to carry menu key equivalents, so the windows that
// would show one carry the accelerators themselves.
//
// Accelerator texts are those of the tray's menu items ("CmdOrCtrl+comma",
// "ctrl+q"; plugins/tray.h). Main thread only.
#include <functional>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform::shell {

class AppHandle;

class WindowKeys {
 public:
  virtual ~WindowKeys() = default;
  // Adds `action` for `accelerator` to window `label`; a second call for the
  // same window and accelerator replaces the action. Fails when the window
  // has no native window or the text is no key combination.
  virtual sorvane::Result<void> add_accelerator(AppHandle& app, const std::string& label, std::string_view accelerator,
                                                std::function<void()> action) = 0;
};

// The GTK windows' accelerators (GtkAccelGroup).
WindowKeys& desktop_window_keys();

}  // namespace platform::shell
