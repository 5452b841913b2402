/*
 * Turns the shared desktop-entry facts into a name-to-id map; emplace keeps the first entry of a
 * name.
 */
#include "platform/desktop_app_ids.h"

#include "platform/window_apps.h"

namespace platform {

std::map<std::string, std::string> desktop_app_ids_by_name() {
  std::map<std::string, std::string> ids;
  for (const auto& entry : *desktop_entry_facts()) ids.emplace(entry.localized_name, entry.id + ".desktop");
  return ids;
}

}  // namespace platform
