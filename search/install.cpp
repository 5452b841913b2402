#include "search/search.h"

#include "runtime/lifecycle.h"

namespace search {

void install_search(runtime::Services& services) {
  services.lifecycle.add(runtime::Phase::AfterSetup, "number words", [] { (void)synonym_table(); });
}

}  // namespace search
