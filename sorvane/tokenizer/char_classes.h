#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// Character data behind the tokenizers and the lower-case filter, taken from
// ICU. Code points are decoded from UTF-8; the text handed to an analyzer is
// valid UTF-8.

// ASCII letters and digits; above U+007F, the Alphabetic property or the
// numeric categories Nd, Nl and No.
bool is_alphanumeric(char32_t c);

// Space, tab, line feed, form feed and carriage return only.
inline bool is_ascii_whitespace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

// Decodes the code point starting at byte `i` of `text` and moves `i` past
// it. An invalid sequence yields U+FFFD and moves one byte on.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Appends the full lower-case mapping of `text` to `out`, one code point at a
// time (no context: a lone capital sigma becomes the ordinary small sigma).
// One code point can become up to three (U+0130 becomes "i" and U+0307).
void append_lower_case(std::string_view text, std::string& out);

}  // namespace sorvane
