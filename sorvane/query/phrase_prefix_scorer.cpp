/*
 * Walks the documents of the phrase part and keeps those where an expansion stands right after an
 * occurrence. Both constructors and seek end in settle, which accepts the current document or
 * falls through to advance; all of them rely on matches_prefix for the test. That method also
 * leaves the positions and pair count that score reads, so a score belongs to the last document
 * tested. A recorded error makes doc report TERMINATED and stops further moves.
 */
#include "sorvane/query/phrase_prefix_scorer.h"

namespace sorvane {

PhrasePrefixScorer::PhrasePrefixScorer(SegmentPostings single, uint32_t shift, std::vector<SegmentPostings> expansions,
                                       uint32_t expansion_shift, FieldNormReader fieldnorms)
    : single_(std::move(single)),
      single_shift_(shift),
      expansions_(std::move(expansions)),
      expansion_shift_(expansion_shift),
      fieldnorms_(std::move(fieldnorms)) {
  settle();
}

PhrasePrefixScorer::PhrasePrefixScorer(std::unique_ptr<PhraseScorer> phrase, std::vector<SegmentPostings> expansions,
                                       uint32_t expansion_shift, FieldNormReader fieldnorms)
    : phrase_(std::move(phrase)),
      expansions_(std::move(expansions)),
      expansion_shift_(expansion_shift),
      fieldnorms_(std::move(fieldnorms)) {
  settle();
}

// When matches_prefix fails with an error, advance finds error_ set and returns TERMINATED without
// moving a cursor.
DocId PhrasePrefixScorer::settle() {
  const DocId d = doc();
  if (d == TERMINATED || matches_prefix()) return d;
  return advance();
}

DocId PhrasePrefixScorer::doc() const { return error_ ? TERMINATED : phrase_part_doc(); }

uint32_t PhrasePrefixScorer::size_hint() const { return phrase_ ? phrase_->size_hint() : single_.doc_freq(); }

DocId PhrasePrefixScorer::advance() {
  while (!error_) {
    DocId d;
    if (phrase_) {
      d = phrase_->advance();
    } else {
      // Cleared before the move, or matches_prefix would test the new document against the old
      // one's positions.
      single_loaded_ = false;
      d = single_.advance();
    }
    if (d == TERMINATED) return TERMINATED;
    if (matches_prefix()) return d;
  }
  return TERMINATED;
}

DocId PhrasePrefixScorer::seek(DocId target) {
  // This also holds after an error, so a failed scorer leaves its cursors where they are.
  if (doc() == TERMINATED) return TERMINATED;
  if (phrase_) {
    phrase_->seek(target);
  } else {
    single_loaded_ = false;
    single_.seek(target);
  }
  return settle();
}

bool PhrasePrefixScorer::load(SegmentPostings& postings, uint32_t shift, std::vector<uint32_t>& out) {
  out.clear();
  if (auto r = postings.load_positions(shift, out); !r) {
    if (!error_) error_ = std::move(r).error();
    phrase_count_ = 0;
    return false;
  }
  return true;
}

// Example: "york ci" on "new york city new york cinema", counting words from 0. "york" at 1 and 4
// is read with shift 1 as 2 and 5; "city" is at 2 and "cinema" at 5, so the count is 2.
bool PhrasePrefixScorer::matches_prefix() {
  phrase_count_ = 0;
  const DocId d = phrase_part_doc();
  // Valid ids end at num_docs - 1. The check comes before a match is accepted because score looks
  // up the field norm by this id.
  if (d >= fieldnorms_.num_docs()) {
    if (!error_) {
      error_ = EngineError::data_corruption(DataCorruption::comment_only("a posting beyond the segment's documents"));
    }
    return false;
  }
  if (phrase_) {
    if (auto e = phrase_->error()) {
      if (!error_) error_ = std::move(*e);
      return false;
    }
    // The ends of the phrase's occurrences.
    phrase_positions_ = phrase_->left_positions();
    intersect_positions(phrase_positions_, phrase_->right_positions());
  } else if (!single_loaded_) {
    if (!load(single_, single_shift_, phrase_positions_)) return false;
    single_loaded_ = true;
  }
  if (phrase_positions_.empty()) return false;
  // There is no early exit on a match, since the count over all expansions is the term frequency
  // for BM25.
  for (SegmentPostings& expansion : expansions_) {
    // A cursor already past d cannot go back, and its term is not in d.
    if (expansion.doc() > d) continue;
    if (expansion.seek(d) != d) continue;
    if (!load(expansion, expansion_shift_, expansion_positions_)) return false;
    phrase_count_ += count_common_positions(phrase_positions_, expansion_positions_);
  }
  return phrase_count_ > 0;
}

float PhrasePrefixScorer::score() {
  // Gives 0.0 once the walk has run out, as advance clears single_loaded_ and returns before
  // loading again.
  if (!phrase_) return single_loaded_ && !phrase_positions_.empty() ? 1.0f : 0.0f;
  const std::optional<Bm25Weight>& similarity = phrase_->similarity();
  if (!similarity) return 1.0f;
  return similarity->score(fieldnorm_id(), phrase_count_);
}

std::optional<EngineError> PhrasePrefixScorer::error() const {
  if (error_) return error_;
  if (phrase_) {
    if (auto e = phrase_->error()) return e;
  } else if (auto e = single_.error()) {
    return e;
  }
  for (const auto& expansion : expansions_) {
    if (auto e = expansion.error()) return e;
  }
  return std::nullopt;
}

}  // namespace sorvane
