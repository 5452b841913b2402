#pragma once

#include <cstdint>

namespace sorvane {

// The id of a field: its position in the schema. Ids are dense (0 to n-1)
// and a Field is only meaningful with the schema it came from.
using Field = std::uint32_t;

}  // namespace sorvane
