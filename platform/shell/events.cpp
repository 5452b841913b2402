/*
 * Maps window event kinds to fixed lower-case names in static storage, so the pointer stays valid.
 */
#include "platform/shell/events.h"

namespace platform::shell {

const char* to_string(WindowEvent::Kind kind) {
  switch (kind) {
    case WindowEvent::Kind::Focused: return "focused";
    case WindowEvent::Kind::Unfocused: return "unfocused";
    case WindowEvent::Kind::Moved: return "moved";
    case WindowEvent::Kind::Resized: return "resized";
    case WindowEvent::Kind::CloseRequested: return "close-requested";
    case WindowEvent::Kind::Destroyed: return "destroyed";
    case WindowEvent::Kind::FilesDropped: return "files-dropped";
    case WindowEvent::Kind::ThemeChanged: return "theme-changed";
    case WindowEvent::Kind::PageLoadStarted: return "page-load-started";
    case WindowEvent::Kind::PageLoadFinished: return "page-load-finished";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler's switch
  // warning can point out a kind added without a name.
  return "?";
}

}  // namespace platform::shell
