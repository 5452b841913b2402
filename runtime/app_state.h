#pragma once
// AppState: the one record the shell manages for the whole process, looked up
// by type by the page commands that take it. Reached only through its mutex,
// held for a single read or write. The launcher's current mode is the global
// CURRENT_MODE, not a member here.
#include <mutex>

namespace runtime {

struct AppState {
  std::mutex mutex;
  bool expanded = false;  // the launcher panel is at its tall size
};

}  // namespace runtime
