/*
 * Builds the endpoint values on the first call and hands the same object to later callers, so a
 * change to the environment variable after that call has no effect.
 */
#include "search/calc_endpoints.h"

#include <cstdlib>

namespace search {

std::string currency_base_from(std::string_view built_in, const char* from_environment) {
  if (from_environment != nullptr && *from_environment != '\0') return from_environment;
  return std::string(built_in);
}

const CalcEndpoints& calc_endpoints() {
  static const CalcEndpoints endpoints{VANTREL_CALC_DOWNLOAD_BASE, VANTREL_CALC_ENGINE_SHA256,
                                       currency_base_from(VANTREL_CURRENCY_BASE, std::getenv("VANTREL_CURRENCY_BASE"))};
  return endpoints;
}

}  // namespace search
