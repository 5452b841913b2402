/*
 * Opens X connections and sorts their errors through one process-wide handler. A connection's
 * entry in the map, made on opening and erased on closing, decides whether on_error records an
 * error or passes it on.
 */
#include "platform/x11_connection.h"

#include <X11/Xlib.h>

#include <map>
#include <utility>

#include "sorvane-common/thread_safety.h"

namespace platform {
namespace {

sorvane::Mutex g_errors_mutex;
// Never destroyed: an error may arrive while the process ends.
std::map<Display*, int>* g_first_error PT_GUARDED_BY(g_errors_mutex) =
    new std::map<Display*, int>;  // 0: none since the last take
XErrorHandler g_previous = nullptr;
std::once_flag g_installed;

int on_error(Display* display, XErrorEvent* event) {
  {
    sorvane::MutexLock lock(g_errors_mutex);
    auto it = g_first_error->find(display);
    if (it != g_first_error->end()) {
      if (it->second == 0) it->second = event->error_code;
      return 0;
    }
  }
  // Called after the lock is released, so the previous handler never runs under this mutex.
  return g_previous ? g_previous(display, event) : 0;
}

}  // namespace

void XConnectionCloser::operator()(Display* display) const {
  {
    sorvane::MutexLock lock(g_errors_mutex);
    // Erased before closing: afterwards the same address could belong to a newly opened
    // connection, whose entry would be lost.
    g_first_error->erase(display);
  }
  XCloseDisplay(display);
}

void install_x_error_handler() {
  std::call_once(g_installed, [] { g_previous = XSetErrorHandler(on_error); });
}

XConnection open_x_connection(const char* name) {
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  install_x_error_handler();
  sorvane::MutexLock lock(g_errors_mutex);
  (*g_first_error)[display] = 0;
  return XConnection(display);
}

int sync_and_take_x_error(Display* display) {
  // XSync can run on_error, which takes the mutex itself, so the lock is taken only afterwards.
  XSync(display, False);
  sorvane::MutexLock lock(g_errors_mutex);
  auto it = g_first_error->find(display);
  return it == g_first_error->end() ? 0 : std::exchange(it->second, 0);
}

}  // namespace platform
