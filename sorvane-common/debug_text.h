#pragma once
// Texts that error messages embed: a string in quoted form and a path as
// plain text.
//
// debug_quoted: quoted form: the text in double quotes; a double quote and a backslash are
// preceded by a backslash, tab, line feed and carriage return appear as \t,
// \n and \r, NUL as \0, other control characters as \u{..} (lower-case hex),
// and bytes that are not valid UTF-8 as \x.. escapes.
// Plain form: the text as it is, each invalid UTF-8 sequence replaced by
// U+FFFD.

#include <string>
#include <string_view>

namespace sorvane {

std::string debug_quoted(std::string_view text);
std::string lossy_utf8(std::string_view text);

// Length of the valid UTF-8 sequence starting at text[0], or 0 if the bytes
// there do not start one.
size_t utf8_sequence_length(std::string_view text);

// Whether the whole text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace sorvane
