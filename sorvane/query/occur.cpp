/*
 * Turns an Occur into text; a value outside the enumerators gives its number, as in "Occur(7)".
 */
#include "sorvane/query/occur.h"

namespace sorvane {

std::string occur_name(Occur occur) {
  switch (occur) {
    case Occur::Should: return "Should";
    case Occur::Must: return "Must";
    case Occur::MustNot: return "MustNot";
  }
  return "Occur(" + std::to_string(static_cast<int>(occur)) + ")";
}

}  // namespace sorvane
