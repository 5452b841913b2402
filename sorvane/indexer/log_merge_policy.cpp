/*
 * Turns segment metas into merge candidates in one pass over a sorted list of pointers, and prints
 * the settings as text. The pass tracks the open level's key and start index; a large enough drop
 * in size closes that level and tests it, and a last close after the loop handles the tail.
 * Nothing is kept between calls.
 */
#include "sorvane/indexer/log_merge_policy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace sorvane {

namespace {

// Shortest text that reads back to the same value, with at least one digit
// after the point when it would otherwise be a whole number ("1.0").
template <class F>
std::string float_debug_text(F value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, result.ptr);
  // A whole number such as 2 prints without a point and becomes "2.0"; exponent forms, "inf" and
  // "nan" contain one of the searched letters and stay as they are.
  if (text.find_first_of(".eEna") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string LogMergePolicy::debug() const {
  return "LogMergePolicy { min_num_segments: " + std::to_string(min_num_segments) +
         ", max_docs_before_merge: " + std::to_string(max_docs_before_merge) +
         ", min_layer_size: " + std::to_string(min_layer_size) +
         ", level_log_size: " + float_debug_text(level_log_size) +
         ", del_docs_ratio_before_merge: " + float_debug_text(del_docs_ratio_before_merge) + " }";
}

std::vector<MergeCandidate> LogMergePolicy::choose_merges(std::span<const SegmentMeta> segments) const {
  // The setting is a machine word, but only its low 32 bits are compared.
  const auto max_docs = static_cast<uint32_t>(max_docs_before_merge);
  std::vector<const SegmentMeta*> kept;
  for (const SegmentMeta& meta : segments) {
    if (meta.num_docs() <= max_docs) kept.push_back(&meta);
  }
  if (kept.empty()) return {};
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SegmentMeta* a, const SegmentMeta* b) { return a->max_doc() > b->max_doc(); });

  const auto deleted_ratio_exceeded = [&](const SegmentMeta& meta) {
    if (meta.max_doc() == 0) return false;
    const float ratio = static_cast<float>(meta.num_deleted_docs()) / static_cast<float>(meta.max_doc());
    return ratio > del_docs_ratio_before_merge;
  };

  std::vector<MergeCandidate> candidates;
  double current = std::numeric_limits<double>::max();
  size_t level_start = 0;
  const auto close_level = [&](size_t end) {
    // The first segment's drop below the starting key closes an empty range; without this return,
    // a min_num_segments of 0 would turn it into an empty candidate.
    if (end == level_start) return;
    const auto level = std::span(kept).subspan(level_start, end - level_start);
    const bool qualifies =
        level.size() >= min_num_segments ||
        std::any_of(level.begin(), level.end(), [&](const SegmentMeta* m) { return deleted_ratio_exceeded(*m); });
    if (qualifies) {
      MergeCandidate candidate;
      for (const SegmentMeta* m : level) candidate.push_back(m->id());
      candidates.push_back(std::move(candidate));
    }
    level_start = end;
  };
  for (size_t i = 0; i < kept.size(); ++i) {
    const double size = static_cast<double>(std::max(kept[i]->num_docs(), min_layer_size));
    const double log = std::log2(size);
    // The key stays at the log of the segment that opened the level. With 0.75, 50,000 documents
    // open one at 15.61, 30,000 (14.87) still join since the bound is 14.86, and 20,000 (14.29)
    // start the next.
    if (log < current - level_log_size) {
      close_level(i);
      current = log;
    }
  }
  close_level(kept.size());
  return candidates;
}

}  // namespace sorvane
