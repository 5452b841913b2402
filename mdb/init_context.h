#pragma once
// What the database initialisers print to and wait with. Start-up uses the
// defaults (standard output and error, the 5000 ms busy timeout); tests
// capture the output and shrink the timeout.

#include <chrono>
#include <iostream>
#include <ostream>

#include "mdb/connection.h"

namespace mdb {

struct InitContext {
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  std::chrono::milliseconds busy_timeout = kBusyTimeout;
};

}  // namespace mdb
