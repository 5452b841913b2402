// The phrase top-k walk against every match scored one by one, on segments
// written by the segment writer (block bounds in the skip entries) whose
// average lengths differ from the searcher's.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sorvane/query/phrase_query.h"
#include "sorvane/query/phrase_weight.h"
#include "sorvane/query/query_test_corpus.h"

namespace sorvane {
namespace {

using testing_support::best_k;
using testing_support::Hit;
using testing_support::top_k_of;

// Texts over a vocabulary of four words, so that phrases are frequent and
// many matches tie; lengths 1 to `longest`.
std::vector<std::string> random_texts(std::mt19937& rng, size_t n, uint32_t longest) {
  static const char* const kWords[] = {"a", "b", "c", "d"};
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    std::string text;
    const uint32_t len = 1 + rng() % longest;
    for (uint32_t j = 0; j < len; ++j) text += std::string(j ? " " : "") + kWords[rng() % 4];
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<Term> phrase_terms(const std::string& phrase) {
  std::vector<Term> out;
  std::istringstream in(phrase);
  for (std::string w; in >> w;) out.push_back(Term::from_field_text(0, w));
  return out;
}

TEST(PhraseTopK, EqualsTheExhaustiveWalk) {
  std::mt19937 rng(106);
  // Short, long and mixed documents: each segment's average length differs
  // from the searcher's; several blocks of 128 per frequent term.
  const auto corpus =
      testing_support::text_corpus({random_texts(rng, 900, 4), random_texts(rng, 400, 40), random_texts(rng, 1500, 12)},
                                   TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"});
  const char* const phrases[] = {"a b", "b a", "a a", "c d a", "d d d", "a b c d"};
  for (const char* phrase : phrases) {
    auto built = PhraseQuery(phrase_terms(phrase)).build_weight(EnableScoring::enabled(*corpus.searcher));
    ASSERT_TRUE(built.ok());
    const Weight& weight = **built;
    for (uint32_t ord = 0; ord < 3; ++ord) {
      const SegmentReader& segment = corpus.segment(ord);
      std::vector<Hit> all;
      ASSERT_TRUE(weight.visit_docs_scored(segment, [&](DocId d, float s) { all.push_back({d, s}); }).ok());
      for (size_t k : {1, 10, 100}) {
        const auto pruned = top_k_of(
            [&](float threshold, const PruningCallback& callback) {
              EXPECT_TRUE(weight.top_k_with_pruning(threshold, segment, callback).ok());
            },
            k);
        EXPECT_EQ(pruned, best_k(all, k)) << phrase << ", segment " << ord << ", k " << k;
      }
    }
  }
}

}  // namespace
}  // namespace sorvane
