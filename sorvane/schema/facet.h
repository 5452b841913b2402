#pragma once

#include <string>
#include <string_view>

namespace sorvane {

// The text form of an encoded facet path (segments separated by the byte
// 0x00; the root facet is empty): "/" before every segment, and inside a
// segment every "/" and every "\" written as the two characters "\/". The
// root facet is "/".
std::string facet_to_display(std::string_view encoded);

}  // namespace sorvane
