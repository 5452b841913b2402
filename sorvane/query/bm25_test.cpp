/*
 * Checks the weight's numbers, its upper bound and its explanation tree, then the building of
 * weights from a statistics source. Exact equality is used where the order of float operations is
 * part of the contract, and a tolerance where only the mathematical value matters. The last part
 * replaces the source with an in-memory fake whose counts and failure can be set.
 */
#include "sorvane/query/bm25.h"
#include "sorvane/query/bm25_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace sorvane {
namespace {

TEST(Bm25Weight, Idf) {
  EXPECT_NEAR(Bm25Weight::idf(10, 10), 0.0465, 1e-4);
  // (10 + 0.5) / 0.5 = 21, plus 1 inside the logarithm.
  EXPECT_FLOAT_EQ(Bm25Weight::idf(0, 10), std::log(22.0f));
  EXPECT_NEAR(Bm25Weight::idf(0, 10), 3.0910, 1e-4);
  EXPECT_EQ(Bm25Weight::for_one_term(3, 10, 4.0f).multiplier(), Bm25Weight::idf(3, 10) * 2.2f);
}

TEST(Bm25Weight, NormaliserIsOneTwoAtTheAverageLength) {
  const auto w = Bm25Weight::for_one_term(0, 10, 10.0f);
  // Code 10 stands for length 10, the average here: 10 * 0.75 / 10 + 0.25 = 1, times 1.2.
  EXPECT_EQ(w.cache()[10], 1.2f);
  // One occurrence at average length gives 1 / 2.2, which cancels the K1 + 1 in the multiplier and
  // leaves the idf, up to rounding.
  EXPECT_FLOAT_EQ(w.score(10, 1), Bm25Weight::idf(0, 10));
  // Bit-exact order of operations: ((dl * 0.75) / avgdl + 0.25) * 1.2.
  const auto odd = Bm25Weight::for_one_term(1, 7, 3.3f);
  for (int c = 0; c < 256; ++c) {
    const float dl = static_cast<float>(id_to_fieldnorm(static_cast<FieldnormId>(c)));
    // Storing each step in a volatile float rounds it to 32 bits and stops the compiler from
    // fusing or reordering steps, so the exact comparison below is meaningful.
    volatile float a = dl * 0.75f;
    volatile float b = a / 3.3f;
    volatile float d = b + 0.25f;
    EXPECT_EQ(odd.cache()[c], d * 1.2f) << c;
  }
}

TEST(Bm25Weight, Neutral) {
  const auto w = Bm25Weight::neutral();
  EXPECT_EQ(w.multiplier(), 2.2f);
  EXPECT_EQ(w.average_fieldnorm(), 1.0f);
  // Code 0 is length 0, so only the 1 - B part remains.
  EXPECT_EQ(w.cache()[0], 0.25f * 1.2f);
  EXPECT_EQ(w.cache()[2], (2.0f * 0.75f + 0.25f) * 1.2f);
  ASSERT_TRUE(w.idf_explanation());
  EXPECT_EQ(w.idf_explanation()->description(), "<no score>");
  EXPECT_EQ(w.idf_explanation()->value(), 1.0f);
  EXPECT_TRUE(w.idf_explanation()->details().empty());
}

// A document of code c has a field of any length from dl(c) up to the next
// code's length less one, and tf up to that length; a field without norms
// reads code 1 whatever its length. The bound holds for all of them, down
// to a tiny average length where long fields of one repeated term score
// highest.
TEST(Bm25Weight, MaxScoreBoundsEveryRealScore) {
  // Average lengths run from 0.5 to three million, with a neutral and a boosted weight among them.
  // All multipliers are positive, so the bound must equal the multiplier.
  for (const auto& w : {Bm25Weight::for_one_term(2, 1000, 0.5f), Bm25Weight::for_one_term(1, 3, 37.0f),
                        Bm25Weight::for_one_term(0, 10, 3e6f), Bm25Weight::for_one_term(5, 100, 1.01f),
                        Bm25Weight::neutral(), Bm25Weight::for_one_term(3, 50, 5.0f).boost_by(3.5f)}) {
    const float max = w.max_score();
    EXPECT_EQ(max, w.multiplier());
    for (int c = 0; c < 256; ++c) {
      const uint32_t dl = id_to_fieldnorm(static_cast<FieldnormId>(c));
      // Code 255 has no successor to limit its lengths, so the largest 32-bit value stands in.
      const uint32_t longest = c == 255 ? ~uint32_t{0} : id_to_fieldnorm(static_cast<FieldnormId>(c + 1)) - 1;
      for (uint32_t tf : {1u, 2u, 5u, 40u, 255u, 65535u, dl, longest, ~uint32_t{0}}) {
        // dl is 0 for code 0; a matching document has at least one occurrence.
        if (tf == 0) continue;
        // Equality has to be allowed: at a short length a huge tf absorbs the normaliser in
        // rounding, the quotient becomes exactly 1 and the score meets the bound.
        ASSERT_GE(max, w.score(static_cast<FieldnormId>(c), tf)) << c << " " << tf;
      }
    }
  }
  // What the longest code with the largest frequency would bound is beaten
  // by five occurrences in a field without norms of average length 5.
  const auto five = Bm25Weight::for_one_term(3, 50, 5.0f);
  // Length 1 against average 5 gives a normaliser of (0.15 + 0.25) * 1.2 = 0.48 and a factor of 5
  // / 5.48 = 0.91. When length and frequency are the same huge L, the normaliser is about 0.18 L
  // and the factor only 1 / 1.18 = 0.85.
  EXPECT_GT(five.score(1, 5), five.score(255, 2013265920u));
  // A negative boost gives negative scores, bounded by 0.
  const auto negative = Bm25Weight::for_one_term(3, 50, 5.0f).boost_by(-1.0f);
  EXPECT_EQ(negative.max_score(), 0.0f);
  EXPECT_LT(negative.score(1, 3), 0.0f);
}

TEST(Bm25Weight, ExplanationTexts) {
  const auto w = Bm25Weight::for_one_term(2, 10, 5.0f);
  // Code 7 with average 5 gives a normaliser of (1.05 + 0.25) * 1.2 = 1.56, so the frequency
  // factor is 3 / 4.56 = 0.66.
  const Explanation e = w.explain(7, 3);
  EXPECT_EQ(e.description(), "TermQuery, product of...");
  EXPECT_EQ(e.value(), w.multiplier() * (3.0f / (3.0f + w.cache()[7])));
  EXPECT_EQ(e.value(), w.score(7, 3));
  // The order of the details is fixed: the constant, then the idf, then the frequency part. The
  // indices below rely on it.
  ASSERT_EQ(e.details().size(), 3u);
  EXPECT_EQ(e.details()[0].description(), "(K1+1)");
  EXPECT_EQ(e.details()[0].value(), 2.2f);

  const Explanation& idf = e.details()[1];
  EXPECT_EQ(idf.description(), "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
  EXPECT_EQ(idf.value(), Bm25Weight::idf(2, 10));
  ASSERT_EQ(idf.details().size(), 2u);
  EXPECT_EQ(idf.details()[0].description(), "n, number of docs containing this term");
  EXPECT_EQ(idf.details()[0].value(), 2.0f);
  EXPECT_EQ(idf.details()[1].description(), "N, total number of docs");
  EXPECT_EQ(idf.details()[1].value(), 10.0f);

  const Explanation& tf = e.details()[2];
  EXPECT_EQ(tf.description(), "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
  EXPECT_EQ(tf.value(), 3.0f / (3.0f + w.cache()[7]));
  const std::pair<const char*, float> parts[] = {
      {"freq, occurrences of term within document", 3.0f},
      {"k1, term saturation parameter", 1.2f},
      {"b, length normalization parameter", 0.75f},
      {"dl, length of field", 7.0f},
      {"avgdl, average length of field", 5.0f},
  };
  ASSERT_EQ(tf.details().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(tf.details()[i].description(), parts[i].first);
    EXPECT_EQ(tf.details()[i].value(), parts[i].second);
  }
  EXPECT_FALSE(e.context());

  // Several terms: the idfs summed, one detail-less "idf" node.
  const uint64_t dfs[] = {1, 4};
  const auto phrase = Bm25Weight::for_multiple_terms(dfs, 10, 5.0f);
  EXPECT_EQ(phrase.idf_explanation()->description(), "idf");
  // Exact equality holds because the factory adds the idfs in list order, starting from zero.
  EXPECT_EQ(phrase.idf_explanation()->value(), Bm25Weight::idf(1, 10) + Bm25Weight::idf(4, 10));
  EXPECT_TRUE(phrase.idf_explanation()->details().empty());
}

TEST(Explanation, ContextIsAbsentUntilTheFirstLine) {
  Explanation e("x", 1.0f);
  // With no lines added the context is an absent optional, not an empty list.
  EXPECT_FALSE(e.context());
  e.add_context("Term=a");
  e.add_context("b");
  EXPECT_EQ(*e.context(), (std::vector<std::string>{"Term=a", "b"}));
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// In-memory statistics source: 50 tokens over 10 documents give an average length of 5.
// Frequencies are keyed by the term's bytes, and looking up a term not in the map throws, so a
// test must register each term it uses.
struct FakeStats final : Bm25StatisticsProvider {
  uint64_t tokens = 50, docs = 10;
  std::map<std::string, uint64_t> dfs;
  bool fail = false;
  Result<uint64_t, EngineError> total_num_tokens(Field) const override { return tokens; }
  Result<uint64_t, EngineError> total_num_docs() const override {
    // Only the document count can fail, which happens after the token count has been read.
    if (fail) return err(EngineError::io_error(IoError::invalid_data("broken")));
    return docs;
  }
  Result<uint64_t, EngineError> doc_freq(const Term& t) const override { return dfs.at(std::string(t.as_bytes())); }
};

TEST(Bm25WeightForTerms, StatisticsAndErrors) {
  FakeStats stats;
  const Term a = Term::from_field_text(1, "a"), b = Term::from_field_text(1, "b");
  // The count of 11 for "b" exceeds the 10 documents on purpose, to trigger the consistency error.
  stats.dfs = {{std::string(a.as_bytes()), 2}, {std::string(b.as_bytes()), 11}};
  auto one = bm25_weight_for_terms(stats, std::span<const Term>(&a, 1));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->average_fieldnorm(), 5.0f);
  EXPECT_EQ(one->multiplier(), Bm25Weight::idf(2, 10) * 2.2f);
  const Term both[] = {a, b};
  // The first term passes the check (2 <= 10), so the error comes from the second one.
  auto too_many = bm25_weight_for_terms(stats, both);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind(), EngineError::Kind::InternalError);
  EXPECT_EQ(*too_many.error().text(), "10 >= 11");
  stats.fail = true;
  // The same call succeeded above, so the failure can only come from the source, and its kind must
  // arrive unchanged.
  auto failed = bm25_weight_for_terms(stats, std::span<const Term>(&a, 1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::IoError);
}

}  // namespace
}  // namespace sorvane
