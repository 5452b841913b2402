#include "app/app_handle_cell.h"

namespace app {

AppHandleCell APP_HANDLE;

}  // namespace app
