#pragma once
// Document ids of a segment and the id of an exhausted doc set.

#include <cstdint>

namespace sorvane {

using DocId = uint32_t;

// The doc id an exhausted doc set returns forever; the doc ids of a segment
// stay below it, and so do seek targets.
inline constexpr DocId TERMINATED = 0x7FFFFFFF;

}  // namespace sorvane
