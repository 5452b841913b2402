#pragma once
// Connections of this program's own to the X server, and their errors.
//
// Xlib has one error handler for the whole process: every connection, every
// thread. Swapping it in and out around a few requests races with any other
// thread doing the same (one restores the handler another had replaced), so
// errors land in the wrong place or the program keeps a handler that drops
// everything. Instead, one handler is installed once: it drops the errors of
// the connections opened here, keeping the first of each for
// sync_and_take_x_error, and hands every other connection's errors (the
// toolkit's) to the handler installed before it.
//
// The toolkit itself swaps the handler around its own error traps, so an
// error can miss this one: a request whose outcome the caller acts on (a key
// grab) is checked on the request itself, through XCB, never through the
// handler.
#include <memory>

// Xlib's connection (Display), named without Xlib's header and its macros.
struct _XDisplay;

namespace platform {

struct XConnectionCloser {
  void operator()(_XDisplay* display) const;
};
// Closed, and its errors forgotten, at its end.
using XConnection = std::unique_ptr<_XDisplay, XConnectionCloser>;

// The display named by `name` (DISPLAY when null); null when it cannot be
// opened.
XConnection open_x_connection(const char* name = nullptr);

// Installs the handler (once; opening a connection does too). The toolkit's
// start calls it on the main thread: the toolkit puts back the handler it
// found when its error traps end, which must be this one already.
void install_x_error_handler();

// The first error code on the connection since the last call, after a round
// trip; 0 when none. Best effort: see above.
int sync_and_take_x_error(_XDisplay* display);

}  // namespace platform
