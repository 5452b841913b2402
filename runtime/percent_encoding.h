#pragma once
// Percent-encoding of URL parts: every byte but the unreserved ones
// (A-Z a-z 0-9 - . _ ~) and those named in `also_kept` becomes "%XX", with
// upper-case hexadecimal digits. A path keeps '/'; a single path segment
// keeps nothing more.
#include <string>
#include <string_view>

namespace runtime {

std::string percent_encode(std::string_view text, std::string_view also_kept = {});

}  // namespace runtime
