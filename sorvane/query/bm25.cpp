/*
 * Builds a term weight from document counts or fixed values and explains its scores. Each factory
 * goes through the one private constructor, which derives the multiplier from the idf and fills
 * the normaliser table for the given average length. The idf kind recorded there later selects the
 * explanation node, so no text is built until it is asked for.
 */
#include "sorvane/query/bm25.h"

#include <cmath>

namespace sorvane {

namespace {
constexpr float kK1Plus1 = kBm25K1 + 1.0f;  // 2.2
}  // namespace

float Bm25Weight::idf(uint64_t doc_freq, uint64_t num_docs) {
  // Needs doc_freq <= num_docs, since the unsigned subtraction would wrap. With n = 0 and N = 10
  // this is 10.5 / 0.5 = 21, giving ln 22 = 3.09.
  const float x = (static_cast<float>(num_docs - doc_freq) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f);
  // Adding 1 keeps the idf above zero even for a term in every document: n = N = 10 gives ln 1.048
  // = 0.0465.
  return std::log(x + 1.0f);  // the float logarithm
}

Bm25Weight::Bm25Weight(IdfKind kind, float idf, float avgdl)
    : idf_kind_(kind), idf_(idf), multiplier_(idf * kK1Plus1), avgdl_(avgdl) {
  for (size_t c = 0; c < cache_.size(); ++c) {
    const float dl = static_cast<float>(kFieldnormTable[c]);
    // Length 0 still leaves 0.25 * 1.2 = 0.3, so with a positive avgdl the divisor tf + cache is
    // never zero.
    cache_[c] = ((dl * kBm25B) / avgdl + (1.0f - kBm25B)) * kBm25K1;
  }
}

Bm25Weight Bm25Weight::for_one_term(uint64_t doc_freq, uint64_t num_docs, float avgdl) {
  Bm25Weight weight(IdfKind::OneTerm, idf(doc_freq, num_docs), avgdl);
  // Kept only for the explanation; scoring reads the multiplier and the table.
  weight.doc_freq_ = doc_freq;
  weight.num_docs_ = num_docs;
  return weight;
}

Bm25Weight Bm25Weight::for_multiple_terms(std::span<const uint64_t> doc_freqs, uint64_t num_docs, float avgdl) {
  float sum = 0.0f;
  for (uint64_t n : doc_freqs) sum += idf(n, num_docs);
  return Bm25Weight(IdfKind::Summed, sum, avgdl);
}

Bm25Weight Bm25Weight::neutral() { return Bm25Weight(IdfKind::Neutral, 1.0f, 1.0f); }

Bm25Weight Bm25Weight::normalisers(float avgdl) { return Bm25Weight(IdfKind::Neutral, 1.0f, avgdl); }

std::optional<Explanation> Bm25Weight::idf_explanation() const {
  switch (idf_kind_) {
    case IdfKind::OneTerm: {
      Explanation explanation("idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))", idf_);
      explanation.add_const("n, number of docs containing this term", static_cast<float>(doc_freq_));
      explanation.add_const("N, total number of docs", static_cast<float>(num_docs_));
      return explanation;
    }
    case IdfKind::Summed: return Explanation("idf", idf_);
    case IdfKind::Neutral: break;
  }
  // Neutral weights break out of the switch to here, so the optional returned is never empty.
  return Explanation("<no score>", 1.0f);
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
  Bm25Weight boosted = *this;
  // Boosts compound: 2 and then 3 multiply the score by 6, while idf_ stays unboosted.
  boosted.multiplier_ *= boost;
  return boosted;
}

Explanation Bm25Weight::explain(FieldnormId id, uint32_t term_freq) const {
  const float tf = static_cast<float>(term_freq);
  Explanation tf_part("freq / (freq + k1 * (1 - b + b * dl / avgdl))", tf / (tf + cache_[id]));
  tf_part.add_const("freq, occurrences of term within document", tf);
  tf_part.add_const("k1, term saturation parameter", kBm25K1);
  tf_part.add_const("b, length normalization parameter", kBm25B);
  tf_part.add_const("dl, length of field", static_cast<float>(kFieldnormTable[id]));
  tf_part.add_const("avgdl, average length of field", avgdl_);

  // Same operations in the same order as score(), so the explained value equals the score bit for
  // bit.
  Explanation result("TermQuery, product of...", multiplier_ * tf_part.value());
  result.add_const("(K1+1)", kK1Plus1);
  if (auto idf_part = idf_explanation()) result.add_detail(std::move(*idf_part));
  result.add_detail(std::move(tf_part));
  return result;
}

}  // namespace sorvane
