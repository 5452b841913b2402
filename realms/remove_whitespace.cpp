/*
 * Strips Unicode whitespace from UTF-8 text, one code point at a time.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "realms/realms.h"

namespace realms {

std::string remove_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT makes c negative for ill-formed bytes; these are copied through unchanged instead of
    // being classified.
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

}  // namespace realms
