#pragma once
// APP_HANDLE: the running application's handle, stored once by the setup and
// never cleared. Through it code on any thread reaches windows by label,
// events, paths, managed state and the main thread. The handle itself is
// owned by the program entry and lives until the process ends.
#include "runtime/once_cell.h"
#include "platform/shell/app_handle.h"

namespace runtime {

using AppHandleCell = OnceCell<platform::shell::AppHandle*>;

extern AppHandleCell APP_HANDLE;

// The handle, or nullptr before the setup has stored it.
inline platform::shell::AppHandle* app_handle(const AppHandleCell& cell = APP_HANDLE) {
  auto* slot = cell.get();
  return slot ? *slot : nullptr;
}

// The handle; before the setup has stored it the program stops with
// "APP_HANDLE not initialized".
platform::shell::AppHandle& handle_or_stop();

// Asks the event loop to end with exit status 0 (through handle_or_stop).
void exit_application();

}  // namespace runtime
