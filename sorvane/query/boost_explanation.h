#pragma once
// The explanation of a boosted score: "Boost x<boost> of ..." with the
// inner value times the boost, and the inner explanation as its only detail.

#include "sorvane/query/explanation.h"

namespace sorvane {

Explanation boost_explanation(float boost, Explanation inner);

}  // namespace sorvane
