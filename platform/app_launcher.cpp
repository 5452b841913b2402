#include "platform/app_launcher.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/gerror_text.h"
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
  GList* uris = nullptr;
  for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
    gchar* uri = it->front() == '/' ? g_filename_to_uri(it->c_str(), nullptr, nullptr) : g_strdup(it->c_str());
    if (!uri) {
      g_list_free_full(uris, g_free);
      return sorvane::err("refused address '" + *it + "'");
    }
    uris = g_list_prepend(uris, uri);
  }
  GPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& [name, value] : env) g_app_launch_context_setenv(context.get(), name.c_str(), value.c_str());
  GError* error = nullptr;
  const bool started = g_app_info_launch_uris(G_APP_INFO(info.get()), uris, context.get(), &error);
  g_list_free_full(uris, g_free);
  if (!started) return sorvane::err(take_gerror_message(error, "the application did not start"));
  return sorvane::ok();
}

}  // namespace platform
