/*
 * Works out the store's path from the environment, then probes the file system to tell whether
 * that path can be used. The probe creates nothing, so its answer holds only for the moment of the
 * call.
 */
#include "platform/reminders_store.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/paths.h"

namespace platform {

sorvane::Result<std::filesystem::path> reminders_store_path() {
  if (const char* store = std::getenv("REMINDCTL_STORE"); store && *store) return std::filesystem::path(store);
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    data = xdg;
  } else {
    auto home = paths().home_dir();
    if (!home) return sorvane::err(home.error());
    data = *home / ".local" / "share";
  }
  return data / "vantrel-reminders" / "store.json";
}

bool reminders_store_usable() {
  auto store = reminders_store_path();
  if (!store) return false;
  std::error_code ec;
  if (std::filesystem::exists(*store, ec)) return ::access(store->c_str(), R_OK | W_OK) == 0;
  // Missing: the first existing folder above must take the new folders and file.
  for (auto dir = store->parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir, ec)) {
      return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
    }
    // The root folder is its own parent; without this stop the climb would not end there.
    if (dir == dir.parent_path()) break;
  }
  return false;
}

}  // namespace platform
