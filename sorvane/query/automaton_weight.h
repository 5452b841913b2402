#pragma once
// AutomatonWeight: the documents holding any term of one field that an
// automaton accepts, all with one constant score (the boost).
//
// Per segment it walks the field's term dictionary with the automaton (a
// branch in which the automaton cannot match any more is skipped whole),
// reads the postings of every accepted term doc ids only, and hands out a
// ConstScorer over a BitSetDocSet of the segment. Deleted documents are
// part of the set; `count` and the collectors leave them out.
//
// With a JSON path (the path bytes and their 0 byte) the walk is bounded to
// the keys that begin with it.
//
// The automaton is shared and only read, so one weight may serve several
// segment walks at once.

#include <memory>
#include <optional>
#include <string>

#include "sorvane-fst/fst_automaton.h"
#include "sorvane/query/weight.h"
#include "sorvane/schema/field.h"

namespace sorvane {

class AutomatonWeight final : public Weight {
 public:
  AutomatonWeight(Field field, std::shared_ptr<const FstAutomaton> automaton,
                  std::optional<std::string> json_path_bytes = std::nullopt)
      : field_(field), automaton_(std::move(automaton)), json_path_bytes_(std::move(json_path_bytes)) {}

  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, float boost) const override;
  // "AutomatonScorer" 1.0, whatever the boost of the search; a document
  // not in the set is the invalid argument "Document does not exist".
  EngineResult<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  Field field() const { return field_; }
  const FstAutomaton& automaton() const { return *automaton_; }
  const std::optional<std::string>& json_path_bytes() const { return json_path_bytes_; }

 private:
  Field field_;
  std::shared_ptr<const FstAutomaton> automaton_;
  std::optional<std::string> json_path_bytes_;
};

}  // namespace sorvane
