/*
 * Defines the single cell for the handle and the two calls that stop the program while it is
 * empty.
 */
#include "runtime/app_handle_cell.h"

#include "platform/program_stop.h"

namespace runtime {

AppHandleCell APP_HANDLE;

platform::shell::AppHandle& handle_or_stop() {
  auto* app = app_handle();
  if (!app) platform::stop_program("APP_HANDLE not initialized");
  return *app;
}

void exit_application() { handle_or_stop().exit(0); }

}  // namespace runtime
