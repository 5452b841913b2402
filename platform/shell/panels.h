#pragma once
// The native steps that turn a window into the launcher's floating panel and
// drive it, by window label. The placement rules and the panel's behaviour
// are the application's; this is only what a desktop does for them:
//
//   convert            the window becomes a panel: it may take the keyboard
//                      focus without activating the application, floats
//                      above others and reports its changes to a delegate
//   level, collection  window level and workspace behaviour
//   style mask         the panel's style bits (0x08 resizable, 0x80 non-
//                      activating panel); kept per window
//   delegate           receives "window_did_become_key",
//                      "window_did_resign_key", "window_did_move" and
//                      "window_did_resize"; a new delegate replaces the old
//   vibrancy view      a translucent background under the page
//   clear background   the window itself no longer paints an opaque
//                      background; its corners are rounded by `radius`
//   show as key        shown in front and made the key window
//   make floating      the window becomes a panel that never takes the
//                      keyboard focus (a toast): kept above, on every
//                      workspace, no task-bar entry, not focused when shown
//   order front        shown and raised above the others, the focus left
//                      where it is
//   order out          taken off the screen (the window's own hide)
//
// Main thread only. Steps on a window that has no native window do nothing.
#include <functional>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform::shell {

class AppHandle;

inline constexpr unsigned long kStyleResizable = 0x08;
inline constexpr unsigned long kStyleNonActivatingPanel = 0x80;

class Panels {
 public:
  using Delegate = std::function<void(std::string_view delegate_event)>;

  virtual ~Panels() = default;
  // Fails when the window does not exist or has no native window.
  virtual sorvane::Result<void> convert(AppHandle& app, const std::string& label) = 0;
  virtual void set_level(AppHandle& app, const std::string& label, int level) = 0;
  virtual void set_collection_behavior(AppHandle& app, const std::string& label, unsigned long behavior) = 0;
  virtual unsigned long style_mask(AppHandle& app, const std::string& label) = 0;
  virtual void set_style_mask(AppHandle& app, const std::string& label, unsigned long mask) = 0;
  virtual void set_delegate(AppHandle& app, const std::string& label, Delegate delegate) = 0;
  virtual void add_vibrancy_view(AppHandle& app, const std::string& label) = 0;
  virtual void clear_background(AppHandle& app, const std::string& label, double corner_radius) = 0;
  virtual void show_as_key(AppHandle& app, const std::string& label) = 0;
  // Fails like convert.
  virtual sorvane::Result<void> make_floating(AppHandle& app, const std::string& label) = 0;
  virtual void order_front(AppHandle& app, const std::string& label) = 0;
  virtual void order_out(AppHandle& app, const std::string& label) = 0;
};

// The desktop's own: the native-panel plug-in's (plugins/panel.h) on GTK
// and X11.
Panels& desktop_panels();

}  // namespace platform::shell
