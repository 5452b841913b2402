#pragma once
// What the event loop reports to the run-event callback, and what a window
// reports about itself.
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/window_config.h"

namespace platform::shell {

struct WindowEvent {
  // PageLoadStarted and PageLoadFinished: a window that shows an outside
  // address (WindowConfig::url) began or ended loading a page.
  enum class Kind {
    Focused,
    Unfocused,
    Moved,
    Resized,
    CloseRequested,
    Destroyed,
    FilesDropped,
    ThemeChanged,
    PageLoadStarted,
    PageLoadFinished
  };
  Kind kind = Kind::Focused;
  Theme theme = Theme::System;     // ThemeChanged: Light or Dark
  Position position;               // Moved
  Size size;                       // Resized
  std::vector<std::string> paths;  // FilesDropped
  std::string url;                 // PageLoad*: the address the web view shows

  static WindowEvent of(Kind kind) {
    WindowEvent event;
    event.kind = kind;
    return event;
  }
};

struct RunEvent {
  // Reopen, Resumed and Opened exist so callers can handle every kind the
  // application distinguishes; the GTK loop itself raises Ready, Window,
  // ExitRequested and Exit, and plug-ins may raise the others.
  enum class Kind { Ready, Reopen, Resumed, Opened, ExitRequested, Exit, Window };
  Kind kind = Kind::Ready;
  std::string window;  // Window: the label
  WindowEvent window_event;
  bool has_visible_windows = false;  // Reopen
  std::vector<std::string> urls;     // Opened
  std::optional<int> exit_code;      // ExitRequested

  static RunEvent of(Kind kind) {
    RunEvent event;
    event.kind = kind;
    return event;
  }
};

const char* to_string(WindowEvent::Kind kind);

}  // namespace platform::shell
