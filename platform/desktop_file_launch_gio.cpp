#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/desktop_file_launch.h"
#include "platform/gerror_text.h"

namespace platform {
namespace {

// The entry's application, or why there is none.
sorvane::Result<GAppInfo*> entry_of(const std::string& desktop_file) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktop_file.c_str());
  if (!info) return sorvane::err("not a desktop entry: " + desktop_file);
  return G_APP_INFO(info);
}

}  // namespace

sorvane::Result<void> launch_desktop_file_with_files(const std::string& desktop_file,
                                                     const std::vector<std::string>& files) {
  auto info = entry_of(desktop_file);
  if (!info) return sorvane::err(info.error());
  GList* list = nullptr;
  for (auto it = files.rbegin(); it != files.rend(); ++it) list = g_list_prepend(list, g_file_new_for_path(it->c_str()));
  GError* error = nullptr;
  const bool started = g_app_info_launch(*info, list, nullptr, &error);
  g_list_free_full(list, g_object_unref);
  g_object_unref(*info);
  if (!started) return sorvane::err(take_gerror_message(error, "the application did not start"));
  return sorvane::ok();
}

sorvane::Result<void> launch_desktop_file_with_address(const std::string& desktop_file, const std::string& address) {
  auto info = entry_of(desktop_file);
  if (!info) return sorvane::err(info.error());
  GList* list = g_list_prepend(nullptr, const_cast<char*>(address.c_str()));
  GError* error = nullptr;
  const bool started = g_app_info_launch_uris(*info, list, nullptr, &error);
  g_list_free(list);
  g_object_unref(*info);
  if (!started) return sorvane::err(take_gerror_message(error, "the application did not start"));
  return sorvane::ok();
}

}  // namespace platform
