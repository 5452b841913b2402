#include "app/app_setup.h"

#include "app/app_handle_cell.h"
#include "app/deep_link_listener.h"

namespace app {

sorvane::Result<void> app_setup(platform::shell::AppHandle& app) {
  register_deep_link_listener(app);
  APP_HANDLE.set(&app);
  return sorvane::ok();
}

}  // namespace app
