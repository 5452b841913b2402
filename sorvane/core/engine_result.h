#pragma once
// EngineResult<T>: the Result of a fallible engine operation. Declared apart
// from EngineError so that a header can name it in declarations without
// pulling in the error kinds and what they carry.

#include "sorvane-common/result.h"

namespace sorvane {

class EngineError;

template <class T>
using EngineResult = Result<T, EngineError>;

}  // namespace sorvane
