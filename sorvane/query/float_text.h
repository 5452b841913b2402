#pragma once
// The plain text form of a 32-bit float as explanations and debug texts
// show it: the shortest digits that read back to the same float, written
// without an exponent ("2", "1.5", "0.0001", "100000000000000000000"),
// "NaN", "inf" and "-inf" for the special values, "-0" for negative zero.

#include <string>

namespace sorvane {

std::string display_f32(float value);

}  // namespace sorvane
