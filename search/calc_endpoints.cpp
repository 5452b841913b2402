#include "search/calc_endpoints.h"

namespace search {

const CalcEndpoints& calc_endpoints() {
  static const CalcEndpoints endpoints{VANTREL_CALC_DOWNLOAD_BASE, VANTREL_CALC_ENGINE_SHA256, VANTREL_CURRENCY_BASE};
  return endpoints;
}

}  // namespace search
