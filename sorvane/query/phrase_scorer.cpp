#include "sorvane/query/phrase_scorer.h"

#include <algorithm>
#include <numeric>

#include "sorvane-common/fatal.h"

namespace sorvane {

void intersect_positions(std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  size_t i = 0, j = 0, out = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] < right[j]) {
      ++i;
    } else if (right[j] < left[i]) {
      ++j;
    } else {
      left[out++] = left[i];
      ++i;
      ++j;
    }
  }
  left.resize(out);
}

uint32_t count_common_positions(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  size_t i = 0, j = 0;
  uint32_t count = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] < right[j]) {
      ++i;
    } else if (right[j] < left[i]) {
      ++j;
    } else {
      ++count;
      ++i;
      ++j;
    }
  }
  return count;
}

bool share_a_position(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] < right[j]) {
      ++i;
    } else if (right[j] < left[i]) {
      ++j;
    } else {
      return true;
    }
  }
  return false;
}

PhraseScorer::PhraseScorer(std::vector<std::pair<size_t, SegmentPostings>> postings,
                           std::optional<Bm25Weight> similarity, FieldNormReader fieldnorms, uint32_t slop,
                           uint32_t extra_offset)
    : fieldnorms_(std::move(fieldnorms)), similarity_(std::move(similarity)), slop_(slop) {
  if (postings.size() < 2) fatal("assertion failed: num_docsets >= 2");
  size_t largest = 0;
  for (const auto& p : postings) largest = std::max(largest, p.first);
  std::vector<size_t> order(postings.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return postings[a].second.doc_freq() < postings[b].second.doc_freq();
  });
  cursors_.reserve(postings.size());
  shifts_.reserve(postings.size());
  for (size_t i : order) {
    shifts_.push_back(static_cast<uint32_t>(extra_offset + (largest - postings[i].first)));
    cursors_.push_back(std::move(postings[i].second));
  }
  DocId candidate = 0;
  for (const auto& c : cursors_) candidate = std::max(candidate, c.doc());
  first_match_from(align(candidate));
}

DocId PhraseScorer::align(DocId candidate) {
  size_t i = 0;
  while (i < cursors_.size()) {
    const DocId d = cursors_[i].seek(candidate);
    if (d > candidate) {
      candidate = d;
      i = 0;
      continue;
    }
    ++i;
  }
  return candidate;
}

DocId PhraseScorer::agree_from(DocId candidate) {
  SegmentPostings& lead = cursors_[0];
  SegmentPostings& follower = cursors_[1];
  while (true) {
    while (true) {
      const DocId f = follower.seek(candidate);
      if (f <= candidate) break;
      candidate = lead.seek(f);
    }
    bool agreed = true;
    for (size_t i = 2; i < cursors_.size(); ++i) {
      const DocId d = cursors_[i].seek(candidate);
      if (d > candidate) {
        candidate = lead.seek(d);
        agreed = false;
        break;
      }
    }
    if (agreed) return candidate;
  }
}

DocId PhraseScorer::first_match_from(DocId aligned) {
  if (error_ || aligned == TERMINATED) return doc();
  if (phrase_match()) return aligned;
  return advance();
}

DocId PhraseScorer::advance() {
  while (!error_) {
    const DocId d = agree_from(cursors_[0].advance());
    if (d == TERMINATED) return TERMINATED;
    if (phrase_match()) return d;
  }
  return TERMINATED;
}

DocId PhraseScorer::seek(DocId target) {
  if (doc() == TERMINATED) return TERMINATED;
  cursors_[0].seek(target);
  DocId candidate = 0;
  for (const auto& c : cursors_) candidate = std::max(candidate, c.doc());
  return first_match_from(align(candidate));
}

bool PhraseScorer::load(size_t i, std::vector<uint32_t>& out) {
  out.clear();
  if (auto r = cursors_[i].load_positions(shifts_[i], out); !r) {
    fail(std::move(r).error());
    return false;
  }
  return true;
}

void PhraseScorer::fail(EngineError error) {
  if (!error_) error_ = std::move(error);
  left_.clear();
  right_.clear();
  phrase_count_ = 0;
}

bool PhraseScorer::phrase_match() {
  phrase_count_ = 0;
  if (cursors_[0].doc() >= fieldnorms_.num_docs()) {
    fail(EngineError::data_corruption(DataCorruption::comment_only("a posting beyond the segment's documents")));
    return false;
  }
  if (!load(0, left_)) return false;
  const size_t last = cursors_.size() - 1;
  for (size_t i = 1; i < last; ++i) {
    if (!load(i, right_)) return false;
    intersect_positions(left_, right_);
    if (left_.empty()) return false;
  }
  if (!load(last, right_)) return false;
  if (!similarity_) return share_a_position(left_, right_);
  phrase_count_ = count_common_positions(left_, right_);
  return phrase_count_ > 0;
}

float PhraseScorer::score() {
  if (!similarity_) return 1.0f;
  return similarity_->score(fieldnorm_id(), phrase_count_);
}

std::optional<EngineError> PhraseScorer::error() const {
  if (error_) return error_;
  for (const auto& c : cursors_) {
    if (auto e = c.error()) return e;
  }
  return std::nullopt;
}

}  // namespace sorvane
