#pragma once
// Query: a plain, immutable value a caller builds; compiled per searcher
// into a Weight. Held and passed as an owned std::unique_ptr<Query>;
// callers recognise concrete query types with dynamic_cast.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sorvane/core/engine_error.h"
#include "sorvane/query/enable_scoring.h"
#include "sorvane/query/explanation.h"
#include "sorvane/query/weight.h"
#include "sorvane/reader/searcher.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/term.h"

namespace sorvane {

// Called once per term a query holds, with whether the query needs its
// positions.
using TermVisitor = std::function<void(const Term&, bool needs_positions)>;

class Query {
 public:
  virtual ~Query() = default;

  // Deep copy.
  virtual std::unique_ptr<Query> clone_query() const = 0;
  virtual std::string debug_text() const = 0;
  virtual EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const = 0;
  // The explanation of a document's score: the weight built with scoring
  // on, asked for the address's segment (an address of this searcher).
  EngineResult<Explanation> explain(const Searcher& searcher, DocAddress address) const;
  // Matching alive documents over all segments: the weight built with
  // scoring off, counted segment by segment; the first error stops it.
  EngineResult<uint64_t> count(const Searcher& searcher) const;
  virtual void visit_terms(const TermVisitor& visitor) const = 0;
};

// "Field(<index>)".
std::string field_debug_text(Field field);

}  // namespace sorvane
