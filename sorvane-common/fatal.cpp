#include "sorvane-common/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "sorvane-common/process_hooks.h"

namespace sorvane {

void fatal(std::string_view message) {
  // A stop raised by the handler itself must not call it again.
  static thread_local bool in_handler = false;
  if (FatalHandler handler = fatal_handler(); handler != nullptr && !in_handler) {
    in_handler = true;
    handler(message);
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace sorvane
