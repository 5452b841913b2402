#pragma once
// What the database initialisers print to and wait with, and whom they tell
// of a file they set aside. Start-up uses the
// defaults (standard output and error, the 5000 ms busy timeout); tests
// capture the output and shrink the timeout.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>

#include "mdb/connection.h"

namespace mdb {

struct InitContext {
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  std::chrono::milliseconds busy_timeout = kBusyTimeout;
  // Hears of a database file moved aside to be made afresh: where it was,
  // where it is now.
  std::function<void(const std::filesystem::path& file, const std::filesystem::path& aside)> set_aside = nullptr;
};

}  // namespace mdb
