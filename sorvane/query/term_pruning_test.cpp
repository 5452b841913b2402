// The single-term top-k walk over segments written by the segment writer,
// whose skip entries carry each block's best (fieldnorm id, tf) pair, and
// the bounds that let it (and block_wand) skip blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sorvane/query/boolean_query.h"
#include "sorvane/query/boolean_weight.h"
#include "sorvane/query/query_test_corpus.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

using testing_support::add_test_segment;
using testing_support::create_test_index;
using testing_support::Hit;

// One text field "body" with frequencies and norms.
Schema body_schema() {
  SchemaBuilder b;
  EXPECT_TRUE(
      b.add_field(
           FieldEntry{"body", FieldType::text(TextOptions{
                                  TextFieldIndexing{RecordOption::WithFreqs, true, "default"}, false, {}, false})})
          .ok());
  return std::move(b).build();
}

// An index of one segment of `texts` and the weight of "a" over it.
struct TermCorpus {
  std::shared_ptr<const Searcher> searcher;
  std::unique_ptr<TermWeight> weight;
  const SegmentReader& segment() const { return searcher->segment_reader(0); }
};

TermCorpus term_corpus(const std::vector<std::string>& texts, RecordOption option = RecordOption::WithFreqs) {
  auto index = create_test_index(body_schema());
  EXPECT_TRUE(index.ok());
  std::vector<DefaultDocument> docs;
  for (const std::string& text : texts) {
    DefaultDocument doc;
    doc.add_text(0, text);
    docs.push_back(std::move(doc));
  }
  EXPECT_TRUE(add_test_segment(*index, docs).ok());
  auto reader = IndexReader::open(*index);
  EXPECT_TRUE(reader.ok());
  TermCorpus out{reader->searcher(), nullptr};
  auto w = TermQuery(Term::from_field_text(0, "a"), option).term_weight(EnableScoring::enabled(*out.searcher));
  EXPECT_TRUE(w.ok());
  out.weight = std::move(*w);
  return out;
}

std::vector<Hit> all_scored(const TermCorpus& c) {
  std::vector<Hit> out;
  EXPECT_TRUE(c.weight->visit_docs_scored(c.segment(), [&](DocId d, float s) { out.push_back({d, s}); }).ok());
  return out;
}

struct PruningRun {
  std::vector<Hit> offered;
  uint32_t blocks_decoded;
};

// Offers never raise the threshold.
PruningRun prune(const TermCorpus& c, float threshold) {
  PruningRun run;
  TermTopKStats stats;
  EXPECT_TRUE(c.weight
                  ->top_k_with_pruning(
                      threshold, c.segment(),
                      [&](DocId d, float s) {
                        run.offered.push_back({d, s});
                        return threshold;
                      },
                      &stats)
                  .ok());
  run.blocks_decoded = stats.blocks_decoded;
  return run;
}

TEST(TermPruning, BlocksBelowTheThresholdAreSkippedWithoutDecoding) {
  for (size_t n : {size_t{128}, size_t{129}}) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < n; ++i) texts.push_back(std::string(i % 7 == 0 ? "a a " : "a ") + (i % 2 ? "x y" : ""));
    const TermCorpus c = term_corpus(texts);
    const std::vector<Hit> all = all_scored(c);
    ASSERT_EQ(all.size(), n);
    const float best = std::max_element(all.begin(), all.end(), [](Hit x, Hit y) { return x.score < y.score; })->score;

    // Above every bound (the undecoded tail's bound is below the multiplier).
    const PruningRun above = prune(c, 2.0f * c.weight->bm25_weight().multiplier());
    EXPECT_TRUE(above.offered.empty()) << n;
    EXPECT_EQ(above.blocks_decoded, 0u) << n;

    // Equal to the best score: no doc beats it, though the block is scanned.
    EXPECT_TRUE(prune(c, best).offered.empty()) << n;

    // Below every score: each doc offered once, in order; only a non-empty
    // tail is decoded (the first block comes decoded with the postings).
    const PruningRun below = prune(c, 0.0f);
    EXPECT_EQ(below.offered, all) << n;
    EXPECT_EQ(below.blocks_decoded, n == 128 ? 0u : 1u) << n;
  }
}

// The top k by score (ties by doc id) with a threshold that rises to the
// k-th best score once k docs are held.
std::vector<Hit> pruned_top_k(const TermCorpus& c, size_t k, uint32_t* decoded) {
  auto better = [](const Hit& x, const Hit& y) { return x.score > y.score || (x.score == y.score && x.doc < y.doc); };
  std::vector<Hit> top;
  TermTopKStats stats;
  EXPECT_TRUE(c.weight
                  ->top_k_with_pruning(
                      std::numeric_limits<float>::lowest(), c.segment(),
                      [&](DocId d, float s) {
                        top.push_back({d, s});
                        std::sort(top.begin(), top.end(), better);
                        if (top.size() > k) top.pop_back();
                        return top.size() == k ? top.back().score : std::numeric_limits<float>::lowest();
                      },
                      &stats)
                  .ok());
  *decoded = stats.blocks_decoded;
  return top;
}

TEST(TermPruning, PrunedTopKEqualsExhaustiveScoreAndSort) {
  std::mt19937 rng(7);
  uint32_t decoded_for_one = 0, blocks = 0;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < 1500 + static_cast<size_t>(round) * 400; ++i) {
      std::string text;
      if (rng() % 10 < 7) {
        const uint32_t tf = rng() % 100 < 97 ? 1 + rng() % 2 : 3 + rng() % 6;  // a few strong matches
        for (uint32_t t = 0; t < tf; ++t) text += "a ";
      }
      const uint32_t filler = rng() % 30;
      for (uint32_t f = 0; f < filler; ++f) text += "w" + std::to_string(rng() % 50) + " ";
      texts.push_back(text.empty() ? "b" : text);
    }
    for (RecordOption option : {RecordOption::WithFreqs, RecordOption::Basic}) {
      const TermCorpus c = term_corpus(texts, option);
      std::vector<Hit> expected = all_scored(c);
      if (option == RecordOption::WithFreqs) blocks += static_cast<uint32_t>(expected.size() / 128);
      std::stable_sort(expected.begin(), expected.end(), [](Hit x, Hit y) { return x.score > y.score; });
      for (size_t k : {size_t{1}, size_t{10}, size_t{100}}) {
        uint32_t decoded = 0;
        const std::vector<Hit> want(expected.begin(), expected.begin() + std::min(k, expected.size()));
        EXPECT_EQ(pruned_top_k(c, k, &decoded), want) << "round " << round << " k " << k;
        if (k == 1 && option == RecordOption::WithFreqs) decoded_for_one += decoded;
      }
    }
  }
  // The walk really skips blocks: with frequencies a few strong matches
  // stand out, and the single best hit needs few blocks decoded.
  EXPECT_LT(decoded_for_one, blocks / 2) << blocks;
}

// Corpora where real scores beat what the longest length code with a huge
// frequency would give: a field without norms reads code 1 whatever its
// length; a long field of one repeated term just below a code step, where
// the average length is tiny, sits above its code's length. The strongest
// documents come last, in the postings' tail, which the walks skip
// undecoded when its bound allows. Both the single-term walk and
// block_wand must still find the true top k.
TEST(TermPruning, BoundsHoldOnAdversarialCorpora) {
  struct Kind {
    const char* name;
    TextFieldIndexing indexing;
    // One document's text; `strong` asks for one of the best.
    std::function<std::string(std::mt19937&, bool strong)> text;
  };
  auto repeat = [](const char* t, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) out += t;
    return out;
  };
  const std::vector<Kind> kinds = {
      {"frequencies without norms", TextFieldIndexing{RecordOption::WithFreqs, false, "default"},
       [&](std::mt19937& rng, bool strong) {
         const char* t = rng() % 3 ? "a " : "b ";
         std::string text = repeat(t, strong ? 5 + rng() % 10 : 1 + rng() % 2);
         return text + repeat("w ", rng() % 6);
       }},
      {"long fields of one term, tiny average length", testing_support::with_freqs_and_norms(),
       [&](std::mt19937& rng, bool strong) {
         const char* t = rng() % 3 ? "a " : "b ";
         if (!strong) return std::string(rng() % 5 ? t : "x ");
         const auto code = static_cast<FieldnormId>(41 + rng() % 30);
         return repeat(t, id_to_fieldnorm(static_cast<FieldnormId>(code + 1)) - 1);
       }},
      {"no frequencies", TextFieldIndexing{RecordOption::Basic, true, "default"},
       [&](std::mt19937& rng, bool strong) {
         return std::string(rng() % 3 ? "a " : "b ") + (strong ? "" : repeat("w ", 1 + rng() % 6));
       }},
  };
  for (const Kind& kind : kinds) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      std::mt19937 rng(seed);
      std::vector<std::string> texts;
      for (size_t i = 0; i < 700 + seed * 97; ++i) texts.push_back(kind.text(rng, rng() % 60 == 0));
      for (int i = 0; i < 6; ++i) texts.push_back(kind.text(rng, true));  // in the tail
      const testing_support::TestCorpus c = testing_support::text_corpus({texts}, kind.indexing);
      const std::string label = std::string(kind.name) + " seed " + std::to_string(seed);

      auto a = TermQuery(Term::from_field_text(0, "a"), RecordOption::WithFreqs)
                   .term_weight(EnableScoring::enabled(*c.searcher));
      ASSERT_TRUE(a.ok());
      std::vector<testing_support::Hit> all_a;
      ASSERT_TRUE((*a)->visit_docs_scored(c.segment(), [&](DocId d, float s) { all_a.push_back({d, s}); }).ok());
      ASSERT_GT(all_a.size(), 256u) << label;

      std::vector<BooleanQuery::Subquery> clauses;
      for (const char* t : {"a", "b"}) {
        clauses.emplace_back(Occur::Should,
                             std::make_unique<TermQuery>(Term::from_field_text(0, t), RecordOption::WithFreqs));
      }
      auto either = BooleanQuery(std::move(clauses)).build_weight(EnableScoring::enabled(*c.searcher));
      ASSERT_TRUE(either.ok());
      std::vector<testing_support::Hit> all_either;
      ASSERT_TRUE((*either)
                      ->visit_docs_scored(c.segment(),
                                          [&](DocId d, float s) {
                                            all_either.push_back({d, s});
                                          })
                      .ok());

      for (size_t k : {size_t{1}, size_t{5}, size_t{20}}) {
        EXPECT_EQ(testing_support::top_k_of(
                      [&](float t, const PruningCallback& cb) {
                        EXPECT_TRUE((*a)->top_k_with_pruning(t, c.segment(), cb).ok());
                      },
                      k),
                  testing_support::best_k(all_a, k))
            << label << " term k " << k;
        EXPECT_EQ(testing_support::top_k_of(
                      [&](float t, const PruningCallback& cb) {
                        EXPECT_TRUE((*either)->top_k_with_pruning(t, c.segment(), cb).ok());
                      },
                      k),
                  testing_support::best_k(all_either, k))
            << label << " union k " << k;
      }
    }
  }
}

// Each block's best pair is chosen with its own segment's average length,
// while scores use the searcher's over all segments. Here the segment's
// average (about 20) makes a long document with tf 8 its second block's
// best pair; with the searcher's (about 4) the one-word documents of that
// block score higher than that pair. The bound must still cover them, or
// the two-word documents of the first block keep their place.
TEST(TermPruning, BoundsHoldWhenTheSegmentAverageLengthDiffersFromTheSearchers) {
  auto words = [](const char* w, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += w;
    return out;
  };
  std::vector<std::string> long_segment(128, "a q");
  for (int i = 0; i < 127; ++i) {
    long_segment.push_back("a");
    if (i == 60) long_segment.push_back(words("a ", 8) + words("w ", 32));
  }
  // Long documents without "a", two of them with a weak "y".
  for (int i = 0; i < 59; ++i) long_segment.push_back((i < 2 ? "y " : "") + words("w ", 100));
  const std::vector<std::string> short_segment(1700, "z");
  const testing_support::TestCorpus c = testing_support::text_corpus({long_segment, short_segment});
  const SegmentReader& segment = c.searcher->segment_reader(0);

  auto a = TermQuery(Term::from_field_text(0, "a"), RecordOption::WithFreqs)
               .term_weight(EnableScoring::enabled(*c.searcher));
  ASSERT_TRUE(a.ok());
  std::vector<testing_support::Hit> all;
  ASSERT_TRUE((*a)->visit_docs_scored(segment, [&](DocId d, float s) { all.push_back({d, s}); }).ok());
  std::vector<BooleanQuery::Subquery> clauses;
  for (const char* t : {"a", "y"}) {
    clauses.emplace_back(Occur::Should,
                         std::make_unique<TermQuery>(Term::from_field_text(0, t), RecordOption::WithFreqs));
  }
  auto either = BooleanQuery(std::move(clauses)).build_weight(EnableScoring::enabled(*c.searcher));
  ASSERT_TRUE(either.ok());
  std::vector<testing_support::Hit> all_either;
  ASSERT_TRUE((*either)->visit_docs_scored(segment, [&](DocId d, float s) { all_either.push_back({d, s}); }).ok());
  for (size_t k : {size_t{1}, size_t{10}}) {
    EXPECT_EQ(
        testing_support::top_k_of(
            [&](float t, const PruningCallback& cb) { EXPECT_TRUE((*a)->top_k_with_pruning(t, segment, cb).ok()); }, k),
        testing_support::best_k(all, k))
        << "term k " << k;
    EXPECT_EQ(testing_support::top_k_of(
                  [&](float t, const PruningCallback& cb) {
                    EXPECT_TRUE((*either)->top_k_with_pruning(t, segment, cb).ok());
                  },
                  k),
              testing_support::best_k(all_either, k))
        << "union k " << k;
  }
}

}  // namespace
}  // namespace sorvane
