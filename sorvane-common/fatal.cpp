#include "sorvane-common/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace sorvane {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace sorvane
