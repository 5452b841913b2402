#pragma once
// APP_HANDLE: the running application's handle, stored once by the setup and
// never cleared. Through it code on any thread reaches windows by label,
// events, paths, managed state and the main thread. The handle itself is
// owned by the program entry and lives until the process ends.
#include "app/once_cell.h"
#include "platform/shell/app_handle.h"

namespace app {

using AppHandleCell = OnceCell<platform::shell::AppHandle*>;

extern AppHandleCell APP_HANDLE;

// The handle, or nullptr before the setup has stored it.
inline platform::shell::AppHandle* app_handle(const AppHandleCell& cell = APP_HANDLE) {
  auto* slot = cell.get();
  return slot ? *slot : nullptr;
}

}  // namespace app
