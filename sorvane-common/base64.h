#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" filling the last
// group.
std::string base64_encode(std::string_view bytes);

// The bytes of standard Base64 text with its "=" filling; none for anything
// else (a length that is not a multiple of 4, a character outside the
// alphabet, filling anywhere but at the end, stray bits in the last group).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace sorvane
