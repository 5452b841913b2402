#pragma once
// The colour line huepick prints, kept apart from the X11 part so that the
// rounding can be tested without a display.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace huepick {

// A component from 0 to 1 as a byte: scaled by 255 and rounded to the
// nearest integer, halves away from zero. A value outside 0 to 1 is clamped,
// so every component prints as exactly two hexadecimal digits.
inline int component_byte(double value) {
  const double scaled = std::round(value * 255.0);
  if (!(scaled >= 0.0)) return 0;  // also NaN
  return static_cast<int>(std::min(scaled, 255.0));
}

// "#RRGGBB" and a line feed, upper-case hexadecimal.
inline std::string color_line(double red, double green, double blue) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X\n", component_byte(red), component_byte(green), component_byte(blue));
  return text;
}

// One channel of an X pixel as a component from 0 to 1: the bits under
// `mask`, divided by the mask's largest value.
inline double channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0.0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<double>((pixel & mask) >> shift) / static_cast<double>(top);
}

}  // namespace huepick
