#pragma once

// The error a column reader or merger returns for a column whose bytes
// contradict themselves, shared so that every such error reads alike.

#include <string>

#include "sorvane-common/io_result.h"

namespace sorvane::columnar {

inline IoError damaged(const std::string& what) { return IoError::invalid_data("Corrupted column: " + what); }

}  // namespace sorvane::columnar
