/*
 * Compiles a fuzzy term into a weight that runs an edit-distance automaton over a field's terms.
 * The build first rejects a distance that is too large, then checks by term type that the value is
 * text, and last limits its length before building the automaton. For a JSON term it also cuts out
 * the path bytes and hands them to the weight as a bound.
 */
#include "sorvane/query/fuzzy_term_query.h"

#include <algorithm>

#include "sorvane-common/debug_text.h"
#include "sorvane/query/automaton_weight.h"
#include "sorvane/query/levenshtein_automaton.h"

namespace sorvane {

namespace {
const char* bool_text(bool value) { return value ? "true" : "false"; }

EngineError not_a_string_term() {
  return EngineError::invalid_argument("The fuzzy term query requires a string term.");
}
}  // namespace

std::string FuzzyTermQuery::debug_text() const {
  return "FuzzyTermQuery { term: " + term_.debug() + ", distance: " + std::to_string(distance_) +
         ", transposition_cost_one: " + bool_text(transposition_cost_one_) + ", prefix: " + bool_text(prefix_) + " }";
}

EngineResult<std::unique_ptr<Weight>> FuzzyTermQuery::build_weight(const EnableScoring&) const {
  constexpr unsigned kLimit = kMaxLevenshteinDistance + 1;
  // Tested before a builder is requested, so levenshtein_builder only gets distances up to the
  // maximum.
  if (distance_ >= kLimit) {
    return err(EngineError::invalid_argument("Levenshtein distance of " + std::to_string(distance_) +
                                             " is not allowed. Choose a value less than " + std::to_string(kLimit)));
  }
  const LevenshteinAutomatonBuilder& builder = levenshtein_builder(distance_, transposition_cost_one_);

  const std::string_view value = term_.value_bytes();
  std::optional<std::string> json_path_bytes;
  switch (term_.typ()) {
    case TermType::Str:
      if (!is_valid_utf8(value)) return err(not_a_string_term());
      break;
    case TermType::Json: {
      // A JSON value is laid out as path, zero byte, type code, then the typed value. Without a
      // zero byte the type check is skipped and no path bound is set.
      const size_t end = value.find('\0');
      if (end != std::string_view::npos) {
        // A path with nothing after its end byte holds no typed value: not
        // a string either.
        if (end + 1 >= value.size()) return err(not_a_string_term());
        const std::optional<TermType> type = term_type_from_code(static_cast<uint8_t>(value[end + 1]));
        if (!type) return err(not_a_string_term());
        if (*type != TermType::Str) {
          return err(
              EngineError::invalid_argument("The fuzzy term query requires a string path type for a json term. Found " +
                                            std::string(term_type_name(*type))));
        }
        // The zero byte is kept, so the path "p" does not also cover a longer path such as "pq".
        json_path_bytes = std::string(value.substr(0, end + 1));
      }
      if (!is_valid_utf8(value)) {
        return err(EngineError::invalid_argument("Failed to convert json term value bytes to utf8 string."));
      }
      break;
    }
    default: return err(not_a_string_term());
  }

  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two
  // bytes but counts once. For a JSON term the path and type code count too.
  const size_t chars = static_cast<size_t>(
      std::count_if(value.begin(), value.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
  if (chars > kMaxLevenshteinTextChars) {
    return err(EngineError::invalid_argument("The fuzzy term query's text is longer than " +
                                             std::to_string(kMaxLevenshteinTextChars) + " characters."));
  }
  // The automaton covers the whole value, so for a JSON term edits could also fall in the path;
  // the path bytes passed below rule those matches out.
  std::optional<LevenshteinDfa> dfa = builder.build_dfa(value, prefix_);
  if (!dfa) return err(not_a_string_term());  // checked above; kept for safety
  return std::unique_ptr<Weight>(std::make_unique<AutomatonWeight>(
      term_.field(), std::make_shared<const LevenshteinDfa>(std::move(*dfa)), std::move(json_path_bytes)));
}

}  // namespace sorvane
