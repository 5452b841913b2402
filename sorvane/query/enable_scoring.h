#pragma once
// EnableScoring: how a query is compiled into a weight.
//
// Scoring on: the searcher is the schema and the source of the statistics
// relevance needs. Scoring off: a schema, and optionally the searcher it
// belongs to; weights built so give no meaningful scores and read doc ids
// only. Both referents must outlive the weight building.

#include "sorvane/reader/searcher.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

class EnableScoring {
 public:
  static EnableScoring enabled(const Searcher& searcher) { return EnableScoring(&searcher.schema(), &searcher, true); }
  static EnableScoring disabled(const Schema& schema, const Searcher* searcher = nullptr) {
    return EnableScoring(&schema, searcher, false);
  }

  bool is_scoring_enabled() const { return enabled_; }
  const Schema& schema() const { return *schema_; }
  // Always present with scoring on; optional with scoring off.
  const Searcher* searcher() const { return searcher_; }

 private:
  EnableScoring(const Schema* schema, const Searcher* searcher, bool enabled)
      : schema_(schema), searcher_(searcher), enabled_(enabled) {}

  const Schema* schema_;
  const Searcher* searcher_;
  bool enabled_;
};

}  // namespace sorvane
