#pragma once

// The error a reader returns for stored bytes that contradict themselves,
// saying what it found; shared so that the readers' errors read alike.

#include <string>
#include <utility>

#include "sorvane/core/engine_error.h"

namespace sorvane {

inline EngineError corruption(std::string why) {
  return EngineError::data_corruption(DataCorruption::comment_only(std::move(why)));
}

}  // namespace sorvane
