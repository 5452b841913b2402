#pragma once
// For platform sources that call GLib: the message of a GError, which is
// freed, or `otherwise` when there is none.
#include <glib.h>

#include <string>

namespace platform {

inline std::string take_gerror_message(GError* error, const char* otherwise) {
  std::string text = error ? error->message : otherwise;
  if (error) g_error_free(error);
  return text;
}

}  // namespace platform
