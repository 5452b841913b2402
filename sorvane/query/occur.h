#pragma once
// How a subquery of a boolean query takes part in its matches.

#include <cstdint>
#include <string>

namespace sorvane {

enum class Occur : uint8_t {
  Should = 0,
  Must = 1,
  MustNot = 2,
};

// "Should", "Must" or "MustNot".
std::string occur_name(Occur occur);

}  // namespace sorvane
