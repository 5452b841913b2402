#pragma once

#include <string>
#include <string_view>

namespace sorvane {

// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" filling the last
// group.
std::string base64_encode(std::string_view bytes);

}  // namespace sorvane
