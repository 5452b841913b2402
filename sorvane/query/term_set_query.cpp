/*
 * Builds a query matching documents that hold any of a set of terms, grouped by field. The
 * constructor sorts each group and drops repeats, and the weight builder depends on that order
 * when it turns a group's values into an in-memory FST. Each FST becomes an automaton run over its
 * field's dictionary, and the per-field weights are joined as optional clauses of which one must
 * match.
 */
#include "sorvane/query/term_set_query.h"

#include <algorithm>

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/writer.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane/query/automaton_weight.h"
#include "sorvane/query/boolean_weight.h"

namespace sorvane {
namespace {

// The set of the group's value bytes (each with output 0), in memory. The
// keys must come in strictly increasing order: a group holding terms of
// two types can repeat a value or put one out of order, and the build
// fails with the builder's error.
EngineResult<Fst> value_set(const std::vector<Term>& terms) {
  // The builder writes into this buffer through the sink, so it may be moved away only once finish
  // has written the last bytes. The reserve just avoids early regrowth.
  std::vector<uint8_t> bytes;
  bytes.reserve(10240);
  VecWriter sink(bytes);
  auto builder = FstBuilder::create(sink);
  if (!builder) return err(EngineError::io_error(builder.error()));
  for (const Term& term : terms) {
    // The key is the value alone, without field or type. Two terms that differ only in type
    // therefore give equal keys, although the constructor kept both.
    if (auto r = builder->insert_output(as_bytes(term.value_bytes()), 0); !r) {
      const FstError& e = r.error();
      // A real write error keeps its own IoError, while other builder errors, such as a key out of
      // order, are passed on as display text under kind Other.
      if (e.kind() == FstErrorKind::Io) return err(EngineError::io_error(e.io_error()));
      return err(EngineError::io_error(IoError(IoErrorKind::Other, fst_error_display(e))));
    }
  }
  if (auto r = builder->finish(); !r) return err(EngineError::io_error(r.error()));
  auto fst = Fst::open(OwnedBytes::from_vector(std::move(bytes)));
  if (!fst) return err(EngineError::io_error(IoError(IoErrorKind::Other, fst_error_display(fst.error()))));
  return std::move(*fst);
}

}  // namespace

TermSetQuery::TermSetQuery(std::vector<Term> terms) {
  for (Term& term : terms) {
    // The field is read before the term is moved into its group.
    const Field field = term.field();
    terms_map_[field].push_back(std::move(term));
  }
  for (auto& [field, group] : terms_map_) {
    // unique removes only neighbouring equals, so the sort must come first: z, y, z becomes y, z,
    // z and then y, z.
    std::sort(group.begin(), group.end());
    group.erase(std::unique(group.begin(), group.end()), group.end());
  }
}

std::string TermSetQuery::debug_text() const {
  std::string out = "TermSetQuery { terms_map: {";
  bool first_field = true;
  for (const auto& [field, terms] : terms_map_) {
    if (!first_field) out += ", ";
    first_field = false;
    out += field_debug_text(field) + ": [";
    for (size_t i = 0; i < terms.size(); ++i) {
      if (i > 0) out += ", ";
      out += terms[i].debug();
    }
    out += "]";
  }
  return out + "} }";
}

EngineResult<std::unique_ptr<Weight>> TermSetQuery::build_weight(const EnableScoring& scoring) const {
  const Schema& schema = scoring.schema();
  std::vector<BooleanWeight::Clause> clauses;
  clauses.reserve(terms_map_.size());
  for (const auto& [field, terms] : terms_map_) {
    const FieldEntry& entry = schema.get_field_entry(field);
    // Fields are checked in map order, and the first one not indexed ends the build.
    if (!entry.is_indexed()) {
      return err(EngineError::schema_error("Field " + debug_quoted(entry.name) + " is not indexed."));
    }
    SORVANE_ASSIGN_OR_RETURN(auto set, value_set(terms));
    // Should clauses with a required minimum of 1 give the union over the fields. An empty term
    // set yields no clauses and matches nothing.
    clauses.emplace_back(Occur::Should, std::make_unique<AutomatonWeight>(
                                            field, std::make_shared<const FstSetAutomaton>(std::move(set))));
  }
  // Membership only: no scoring, whatever the caller asks.
  return std::unique_ptr<Weight>(std::make_unique<BooleanWeight>(std::move(clauses), 1, false, CombinerKind::NoScore));
}

void TermSetQuery::visit_terms(const TermVisitor& visitor) const {
  for (const auto& entry : terms_map_) {
    for (const Term& term : entry.second) visitor(term, false);
  }
}

}  // namespace sorvane
