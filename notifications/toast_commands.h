#pragma once
// The toast window's commands (window "notification"; each replies null):
//
//   notification_ready           marks the toast page ready and sends the
//                                waiting notices
//                                (runtime::flush_pending_notifications)
//   show_notification_window     the toast window brought to the front
//                                without the focus (posted to the main
//                                thread)
//   place_and_show_notification  {width, height} in points: the toast sized
//                                so, centred near the bottom of the monitor
//                                under the pointer (the primary one when the
//                                pointer is on none), then brought to the
//                                front without the focus
//
// Before the application handle is set up, or without window
// "notification", the two window commands do nothing. Failures of the size,
// place and show requests are not the page's concern.
#include <functional>

#include "commands/commands.h"
#include "platform/screens.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/panels.h"

namespace notifications {

inline constexpr const char* kToastLabel = "notification";

// Where a toast of `width` x `height` points goes on `monitor` (device
// pixels): the frame's top-left corner in points from the primary monitor's
// top-left corner, y down, rounded to whole points (halves away from zero).
//   x = X + (W - width) * 0.5
//   y = Y + H - 90 - height - max(0.12 * (H - 115), 24)
// X, Y, W, H: the monitor's whole area in points. The toast's bottom edge
// thus keeps 90 points plus 12 % of the height above 115 points (at least
// 24) from the bottom of the monitor.
platform::Rect toast_frame(const platform::MonitorInfo& monitor, double width, double height);

struct ToastContext {
  // The application; none before the setup has stored it.
  std::function<platform::shell::AppHandle*()> app;
  platform::Screens& screens;
  platform::shell::Panels& panels;
};

// No arguments: marks the toast page ready, sends the waiting notices
// (runtime::flush_pending_notifications), replies null.
commands::Null notification_ready();

// Binds the three commands over `context`, or over the program's handle
// (runtime::APP_HANDLE), screens and panels.
void bind_toast_commands(commands::CommandRegistry& registry, ToastContext context);
void bind_toast_commands(commands::CommandRegistry& registry);

}  // namespace notifications
