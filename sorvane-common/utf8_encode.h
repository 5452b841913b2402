#pragma once
// Appends the UTF-8 form of one code point (1 to 4 bytes). The caller passes
// a code point below 0x110000; surrogates are encoded as they are.
#include <cstdint>
#include <string>

namespace sorvane {

void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace sorvane
