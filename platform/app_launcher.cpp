#include "platform/app_launcher.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/app_launch_gio.h"
#include "platform/gobject_ptr.h"

namespace platform {

sorvane::Result<void> launch_application(std::string_view id,
                                         const std::vector<std::pair<std::string, std::string>>& env) {
  return launch_application_with(id, {}, env);
}

sorvane::Result<void> launch_application_with(std::string_view id, const std::vector<std::string>& addresses,
                                              const std::vector<std::pair<std::string, std::string>>& env) {
  if (id.empty()) return sorvane::err(std::string("no application id"));
  if (id.front() == '-' || id.find('\0') != std::string_view::npos || id.find('/') != std::string_view::npos) {
    return sorvane::err("refused application id '" + std::string(id) + "'");
  }
  for (const auto& address : addresses) {
    if (address.empty() || address.front() == '-') return sorvane::err("refused address '" + address + "'");
  }
  std::string file_id(id);
  if (!id.ends_with(kDesktopFileSuffix)) file_id.append(kDesktopFileSuffix);
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new(file_id.c_str()));
  if (!info) return sorvane::err("no application with the desktop id '" + std::string(id) + "'");

  // Paths go as file URIs: the entry's field codes (%f, %u, ...) turn them
  // into what its program takes.
  std::vector<std::string> uris;
  for (const auto& address : addresses) {
    if (address.front() != '/') {
      uris.push_back(address);
      continue;
    }
    GMemory<gchar> uri(g_filename_to_uri(address.c_str(), nullptr, nullptr));
    if (!uri) return sorvane::err("refused address '" + address + "'");
    uris.emplace_back(uri.get());
  }
  return launch_app_info(G_APP_INFO(info.get()), std::move(uris), env);
}

}  // namespace platform
