/*
 * Asks GIO to guess a type from the name with no file data, and gives nothing when the guess is
 * uncertain; GIO's strings are copied, then freed.
 */
#include <gio/gio.h>

#include <string>

#include "platform/content_type.h"

namespace platform {

std::optional<std::string> mime_type_from_name(std::string_view path) {
  const std::string name(path);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  if (!type) return std::nullopt;
  std::optional<std::string> mime;
  if (!uncertain) {
    if (gchar* m = g_content_type_get_mime_type(type)) {
      mime = m;
      g_free(m);
    }
  }
  g_free(type);
  return mime;
}

}  // namespace platform
