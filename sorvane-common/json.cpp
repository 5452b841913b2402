/*
 * Parses one DOM value and refuses trailing content other than white space.
 */
#include "sorvane-common/json.h"

namespace sorvane {

Result<nlohmann::json> parse_value(std::string_view text) {
  JsonTextReader r(text);
  auto value = r.read_value();
  if (!value) return value;
  SORVANE_TRY(r.finish());
  return value;
}

}  // namespace sorvane
