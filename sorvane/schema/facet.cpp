#include "sorvane/schema/facet.h"

namespace sorvane {

std::string facet_to_display(std::string_view encoded) {
  if (encoded.empty()) return "/";
  std::string out;
  out.reserve(encoded.size() + 1);
  out.push_back('/');
  for (char c : encoded) {
    if (c == '\0') {
      out.push_back('/');
    } else if (c == '/' || c == '\\') {
      // A plain scan stands in for a regex over [\\/]: the two are the same
      // two characters and the scan needs no shared pattern.
      out.append("\\/");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace sorvane
