/*
 * Turns a float into plain decimal text by taking its shortest scientific form apart and placing
 * the point by hand.
 */
#include "sorvane/query/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace sorvane {

std::string display_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  // Shortest round-trip digits as d[.ddd]e<exp>; placed by hand below.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  // A lone digit such as "1e-07" has no point, so there is no fraction to append.
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus is skipped.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (digits == "0") {
    out += "0";
    return out;
  }
  // For 1234.5 the digits are 12345 and the exponent 3, so the point follows four digits; 1e-7
  // gives -6, hence six zeros after "0.".
  const int int_len = exponent + 1;  // digits before the point
  if (int_len <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-int_len), '0');
    out += digits;
  } else if (static_cast<size_t>(int_len) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(int_len) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(int_len));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(int_len));
  }
  return out;
}

}  // namespace sorvane
