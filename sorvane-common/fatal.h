#pragma once
// Stopping the process on a broken caller contract.
//
// The engine reports damaged files as error values; a violated contract
// between pieces of its own code (a range computed wrongly, a width no
// producer can make, a poisoned lock) is a programming error and stops the
// process with a fixed text on stderr.

#include <string_view>

namespace sorvane {

[[noreturn]] void fatal(std::string_view message);

}  // namespace sorvane

// Stops with "assertion failed: <condition>" when the condition is false.
#define SORVANE_ASSERT(cond)                                   \
  do {                                                         \
    if (!(cond)) ::sorvane::fatal("assertion failed: " #cond); \
  } while (false)
