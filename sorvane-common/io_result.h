#pragma once
// IoResult<T>: the result of a byte-level operation, a value or an IoError.

#include "sorvane-common/io_error.h"
#include "sorvane-common/result.h"

namespace sorvane {

template <class T>
using IoResult = Result<T, IoError>;

}  // namespace sorvane
