#include <gio/gio.h>

#include "platform/desktop_app_ids.h"

namespace platform {

std::map<std::string, std::string> desktop_app_ids_by_name() {
  std::map<std::string, std::string> ids;
  GList* all = g_app_info_get_all();
  for (GList* at = all; at; at = at->next) {
    auto* info = static_cast<GAppInfo*>(at->data);
    const char* name = g_app_info_get_name(info);
    const char* id = g_app_info_get_id(info);
    if (name && id) ids.emplace(name, id);
  }
  g_list_free_full(all, g_object_unref);
  return ids;
}

}  // namespace platform
