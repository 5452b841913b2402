/*
 * Finds the documents of a segment where the shifted position lists of a phrase's terms share a
 * value, and counts those values for BM25. Movement has two stages: align or agree_from brings the
 * cursors onto one document, then phrase_match decodes positions and decides. The constructor,
 * advance, seek and walk_top_k combine these stages, the last adding score bounds to avoid
 * decoding. A failure recorded by fail makes doc() report TERMINATED, so callers must ask error()
 * whether the end was genuine.
 */
#include "sorvane/query/phrase_scorer.h"

#include <algorithm>
#include <numeric>

#include "sorvane-common/fatal.h"

namespace sorvane {

// Merges in place: `out` never passes `i`, so a write cannot destroy a value still to be read. For
// {1, 4, 7} and {4, 7, 9} the left list becomes {4, 7}.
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
                           uint32_t extra_offset, std::optional<float> written_avgdl)
    : fieldnorms_(std::move(fieldnorms)), similarity_(std::move(similarity)), slop_(slop) {
  if (written_avgdl) written_ = Bm25Weight::normalisers(*written_avgdl);
  // phrase_match needs a first and a separate last list, and agree_from needs a lead and a
  // follower.
  if (postings.size() < 2) fatal("assertion failed: num_docsets >= 2");
  size_t largest = 0;
  for (const auto& p : postings) largest = std::max(largest, p.first);
  std::vector<size_t> order(postings.size());
  std::iota(order.begin(), order.end(), 0);
  // Indices are sorted rather than postings, so each cursor can still be paired with its own
  // phrase offset below.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return postings[a].second.doc_freq() < postings[b].second.doc_freq(); });
  cursors_.reserve(postings.size());
  shifts_.reserve(postings.size());
  for (size_t i : order) {
    // For offsets 0, 1, 2 and no extra offset the shifts are 2, 1, 0; an occurrence starting at
    // position 5 then reads 7 in each of the three lists.
    shifts_.push_back(static_cast<uint32_t>(extra_offset + (largest - postings[i].first)));
    cursors_.push_back(std::move(postings[i].second));
  }
  // No document before the furthest cursor can hold every term, so alignment starts there.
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
      // A cursor that overshoots raises the candidate, so the cursors already checked must be
      // sought again.
      i = 0;
      continue;
    }
    ++i;
  }
  return candidate;
}

// Expects the lead to stand on `candidate` already. With candidate 5, a follower landing on 8
// sends the lead to 8 or beyond, say 9, and the follower is asked again. When a later cursor
// overshoots, the lead moves and the outer loop starts over with the follower.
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
  // On an error doc() is TERMINATED, so both early exits report the end.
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
  // Moving the lead is enough to start; align pulls the others along. When the target is not past
  // the current match, the match test reruns on the same document and restores the same count.
  cursors_[0].seek(target);
  DocId candidate = 0;
  for (const auto& c : cursors_) candidate = std::max(candidate, c.doc());
  return first_match_from(align(candidate));
}

bool PhraseScorer::load(size_t i, std::vector<uint32_t>& out) {
  // The buffers are shared between terms and documents, so old positions must go before new ones
  // are appended.
  out.clear();
  if (auto r = cursors_[i].load_positions(shifts_[i], out); !r) {
    fail(std::move(r).error());
    return false;
  }
  return true;
}

void PhraseScorer::fail(EngineError error) {
  // The first error is kept, as it names the original cause.
  if (!error_) error_ = std::move(error);
  left_.clear();
  right_.clear();
  phrase_count_ = 0;
}

bool PhraseScorer::phrase_match() {
  phrase_count_ = 0;
  // Checked before anything looks up a field norm for this document.
  if (cursors_[0].doc() >= fieldnorms_.num_docs()) {
    fail(EngineError::data_corruption(DataCorruption::comment_only("a posting beyond the segment's documents")));
    return false;
  }
  if (!load(0, left_)) return false;
  const size_t last = cursors_.size() - 1;
  // The last term stays out of the intersection, so that its list can be counted against the
  // others. With two terms this loop does not run.
  for (size_t i = 1; i < last; ++i) {
    if (!load(i, right_)) return false;
    intersect_positions(left_, right_);
    if (left_.empty()) return false;
  }
  if (!load(last, right_)) return false;
  // Without scoring, phrase_count_ stays 0 even for a match.
  if (!similarity_) return share_a_position(left_, right_);
  phrase_count_ = count_common_positions(left_, right_);
  return phrase_count_ > 0;
}

float PhraseScorer::score() {
  if (!similarity_) return 1.0f;
  return similarity_->score(fieldnorm_id(), phrase_count_);
}

// A match must lie in the current block of every term, so one weak block rules out the documents
// up to its end: if it ends at doc 127, the candidate becomes 128. The pass repeats after a move,
// since other cursors may then face new blocks. Requires similarity_ to be set.
DocId PhraseScorer::skip_weak_blocks(DocId candidate, float threshold) {
  const Bm25Weight* written = written_ ? &*written_ : nullptr;
  bool moved = true;
  while (moved && candidate != TERMINATED) {
    moved = false;
    for (SegmentPostings& cursor : cursors_) {
      BlockSegmentPostings& blocks = cursor.block_cursor();
      blocks.shallow_seek(candidate);
      if (blocks.block_max_score(fieldnorms_, *similarity_, written) > threshold) continue;
      const DocId last = blocks.skip_reader().last_doc_in_block();
      // The final block may report the sentinel as its last document; adding one would step past
      // it.
      if (last == TERMINATED) return TERMINATED;
      candidate = last + 1;
      moved = true;
    }
  }
  return candidate;
}

void PhraseScorer::walk_top_k(float threshold, const std::function<float(DocId, float)>& callback) {
  DocId d = doc();
  if (d == TERMINATED) return;
  // Bounds hold only while scores grow with the count, so a zero, negative or NaN multiplier takes
  // the exhaustive path.
  if (!similarity_ || !(similarity_->multiplier() > 0.0f)) {
    for (; d != TERMINATED; d = advance()) {
      const float s = score();
      if (s > threshold) threshold = callback(d, s);
    }
    return;
  }
  // The constructor stands on the first match.
  const float first = score();
  if (first > threshold) threshold = callback(d, first);
  DocId candidate = d + 1;
  while (!error_) {
    candidate = skip_weak_blocks(candidate, threshold);
    if (candidate == TERMINATED) return;
    d = agree_from(cursors_[0].seek(candidate));
    if (d == TERMINATED) return;
    candidate = d + 1;
    if (d >= fieldnorms_.num_docs()) {
      (void)phrase_match();  // reports the damage
      return;
    }
    // Term frequencies of 3, 1 and 5 allow at most one occurrence, so the bound uses 1.
    uint32_t fewest = cursors_[0].term_freq();
    for (size_t i = 1; i < cursors_.size(); ++i) fewest = std::min(fewest, cursors_[i].term_freq());
    // With one occurrence at most the bound is the score itself; above, a
    // margin covers rounding between neighbouring counts.
    float bound = similarity_->score(fieldnorms_.fieldnorm_id(d), fewest);
    if (fewest > 1) bound *= 1.0f + 1e-5f;
    // A bound equal to the threshold is skipped too, since a match is offered only when strictly
    // above it.
    if (!(bound > threshold)) continue;
    if (!phrase_match()) continue;
    const float s = score();
    if (s > threshold) threshold = callback(d, s);
  }
}

std::optional<EngineError> PhraseScorer::error() const {
  if (error_) return error_;
  // A cursor that ended on damaged postings looks exhausted, so its own error is asked for as
  // well.
  for (const auto& c : cursors_) {
    if (auto e = c.error()) return e;
  }
  return std::nullopt;
}

}  // namespace sorvane
