#pragma once
// BM25 with K1 = 1.2 and B = 0.75, all in 32-bit floats.
//
// A Bm25Weight holds a multiplier (idf x (K1 + 1), times a scorer's boost),
// the average field length avgdl and 256 normalisers, one per fieldnorm id:
//   cache[c] = ((dl(c) * 0.75) / avgdl + 0.25) * 1.2
// computed in exactly this order, so scores are bit-identical wherever they
// are computed (the engine is built without floating-point contraction).
//   score(c, tf) = multiplier * (tf / (tf + cache[c]))
// The postings serializer uses the same normalisers to pick each block's
// best (fieldnorm id, tf) pair.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sorvane-common/result.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/fieldnorm/fieldnorm.h"
#include "sorvane/query/explanation.h"

namespace sorvane {

inline constexpr float kBm25K1 = 1.2f;
inline constexpr float kBm25B = 0.75f;

class Bm25Weight {
 public:
  // The weight of one term: document frequency n of N documents (n <= N)
  // in a field of average length avgdl.
  static Bm25Weight for_one_term(uint64_t doc_freq, uint64_t num_docs, float avgdl);
  // The weight of several terms (phrases): the idfs summed in term order.
  static Bm25Weight for_multiple_terms(std::span<const uint64_t> doc_freqs, uint64_t num_docs, float avgdl);
  // The weight of queries built without scoring: idf 1 ("<no score>"),
  // avgdl 1.
  static Bm25Weight neutral();
  // Only the normalisers of a field of average length avgdl (idf 1), for
  // reading a segment's block bounds.
  static Bm25Weight normalisers(float avgdl);

  // ln(((N - n) + 0.5) / (n + 0.5) + 1); N - n in u64, the logarithm in f32.
  static float idf(uint64_t doc_freq, uint64_t num_docs);

  Bm25Weight boost_by(float boost) const;

  float score(FieldnormId id, uint32_t term_freq) const {
    const float tf = static_cast<float>(term_freq);
    return multiplier_ * (tf / (tf + cache_[id]));
  }
  // tf / (tf + cache[c]): the score without its multiplier.
  float tf_factor(FieldnormId id, uint32_t term_freq) const {
    const float tf = static_cast<float>(term_freq);
    return tf / (tf + cache_[id]);
  }
  // A score no document reaches: the multiplier, since tf / (tf + cache)
  // is at most 1 in f32 (cache > 0 and rounding is monotone). A tighter
  // bound from the longest length code fails: a code stands for every
  // length up to the next code's, and a field without norms reads code 1
  // whatever its length. 0 for a negative multiplier, whose scores are
  // negative.
  float max_score() const { return multiplier_ > 0.0f ? multiplier_ : 0.0f; }

  Explanation explain(FieldnormId id, uint32_t term_freq) const;

  float multiplier() const { return multiplier_; }
  float average_fieldnorm() const { return avgdl_; }
  const std::array<float, 256>& cache() const { return cache_; }
  // How the idf was computed, made when asked for: a weight is made for
  // every term a query expands to and copied into each segment's scorer,
  // and its explanation is seldom read.
  std::optional<Explanation> idf_explanation() const;

 private:
  enum class IdfKind : uint8_t { OneTerm, Summed, Neutral };
  Bm25Weight(IdfKind kind, float idf, float avgdl);

  IdfKind idf_kind_;
  float idf_;
  // The counts behind a one-term idf.
  uint64_t doc_freq_ = 0;
  uint64_t num_docs_ = 0;
  float multiplier_;
  float avgdl_;
  std::array<float, 256> cache_;
};

}  // namespace sorvane
