/*
 * Loads a desktop entry by its path and hands its application to launch_app_info along with the
 * targets. File paths are turned into URIs first, while an address goes on unchanged; both
 * functions return the loading error before anything is started.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/app_launch_gio.h"
#include "platform/desktop_file_launch.h"
#include "platform/gobject_ptr.h"

namespace platform {
namespace {

// The entry's application, or why there is none.
sorvane::Result<GPtr<GDesktopAppInfo>> entry_of(const std::string& desktop_file) {
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(desktop_file.c_str()));
  if (!info) return sorvane::err("not a desktop entry: " + desktop_file);
  return info;
}

}  // namespace

sorvane::Result<void> launch_desktop_file_with_files(const std::string& desktop_file,
                                                     const std::vector<std::string>& files) {
  auto info = entry_of(desktop_file);
  if (!info) return sorvane::err(info.error());
  std::vector<std::string> uris;
  for (const auto& file : files) {
    GPtr<GFile> path(g_file_new_for_path(file.c_str()));
    GMemory<gchar> uri(g_file_get_uri(path.get()));
    uris.emplace_back(uri.get());
  }
  return launch_app_info(G_APP_INFO(info->get()), std::move(uris));
}

sorvane::Result<void> launch_desktop_file_with_address(const std::string& desktop_file, const std::string& address) {
  auto info = entry_of(desktop_file);
  if (!info) return sorvane::err(info.error());
  return launch_app_info(G_APP_INFO(info->get()), {address});
}

}  // namespace platform
