#pragma once
// TermInfo: what a field's term dictionary keeps per term: how many
// documents hold the term and where its postings and positions lie in the
// field's postings and positions sections (positions empty when the field
// has none).

#include <cstdint>

namespace sorvane {

struct TermInfo {
  uint32_t doc_freq = 0;
  uint64_t postings_start = 0;
  uint64_t postings_end = 0;
  uint64_t positions_start = 0;
  uint64_t positions_end = 0;

  bool operator==(const TermInfo&) const = default;
};

}  // namespace sorvane
