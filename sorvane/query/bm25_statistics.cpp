/*
 * Gathers token, document and per-term counts from a statistics source and turns them into one
 * weight. The term list is checked first, then the counts are fetched, and the first error from
 * the source ends the work.
 */
#include "sorvane/query/bm25_statistics.h"

#include <string>
#include <vector>

#include "sorvane-common/fatal.h"

namespace sorvane {

Result<Bm25Weight, EngineError> bm25_weight_for_terms(const Bm25StatisticsProvider& stats,
                                                      std::span<const Term> terms) {
  if (terms.empty()) fatal("Bm25 requires at least one term");
  const Field field = terms[0].field();
  for (const Term& t : terms) {
    if (t.field() != field) fatal("All terms must belong to the same field.");
  }
  SORVANE_ASSIGN_OR_RETURN(auto total_tokens, stats.total_num_tokens(field));
  SORVANE_ASSIGN_OR_RETURN(auto total_docs, stats.total_num_docs());
  const uint64_t n_docs = total_docs;
  // With no documents avgdl is not a number; no scorer is opened then.
  const float avgdl = static_cast<float>(total_tokens) / static_cast<float>(n_docs);
  std::vector<uint64_t> doc_freqs;
  doc_freqs.reserve(terms.size());
  for (const Term& t : terms) {
    SORVANE_ASSIGN_OR_RETURN(auto n, stats.doc_freq(t));
    // Must come before the idf, whose unsigned N - n would wrap. A term in every document (n = N)
    // passes.
    if (n > n_docs) return err(EngineError::internal_error(std::to_string(n_docs) + " >= " + std::to_string(n)));
    doc_freqs.push_back(n);
  }
  // A single term takes its own factory because only that one keeps n and N for the explanation.
  if (doc_freqs.size() == 1) return Bm25Weight::for_one_term(doc_freqs[0], n_docs, avgdl);
  return Bm25Weight::for_multiple_terms(doc_freqs, n_docs, avgdl);
}

}  // namespace sorvane
