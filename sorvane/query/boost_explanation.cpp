/*
 * Builds the parent node of a boosted score, reading the inner value before moving it in.
 */
#include "sorvane/query/boost_explanation.h"

#include "sorvane/query/float_text.h"

namespace sorvane {

Explanation boost_explanation(float boost, Explanation inner) {
  Explanation out("Boost x" + display_f32(boost) + " of ...", inner.value() * boost);
  out.add_detail(std::move(inner));
  return out;
}

}  // namespace sorvane
