#include "sorvane/query/block_wand.h"

#include <algorithm>
#include <vector>

#include "sorvane/query/insertion_sort.h"

namespace sorvane {
namespace {

struct Entry {
  TermScorer* scorer;
  float max_score;  // of the term's blocks ahead at the start, fixed for the walk
};

DocId doc_of(const Entry& e) { return e.scorer->doc(); }

// Runs one move of a scorer, counting the block it decoded, if any.
template <class Move>
DocId counted(TermScorer& scorer, BlockWandStats* stats, Move move) {
  if (stats == nullptr) return move();
  const BlockSegmentPostings& blocks = scorer.postings().block_cursor();
  const bool was_loaded = blocks.block_loaded();
  const DocId was_last = blocks.skip_reader().last_doc_in_block();
  const DocId d = move();
  if (blocks.block_loaded() && !blocks.docs().empty() &&
      (!was_loaded || blocks.skip_reader().last_doc_in_block() != was_last)) {
    ++stats->blocks_decoded;
  }
  return d;
}

// Moves entry i forward past the entries whose doc is smaller.
void restore_order(std::vector<Entry>& entries, size_t i) {
  while (i + 1 < entries.size() && doc_of(entries[i + 1]) < doc_of(entries[i])) {
    std::swap(entries[i], entries[i + 1]);
    ++i;
  }
}

void sort_by_doc(std::vector<Entry>& entries) {
  if (entries.size() > 1) stable_insertion_sort(std::span(entries), doc_of);
}

}  // namespace

void block_wand(std::span<TermScorer* const> scorers, float threshold, const PruningCallback& callback,
                BlockWandStats* stats) {
  std::vector<Entry> entries;
  entries.reserve(scorers.size());
  for (TermScorer* s : scorers) entries.push_back(Entry{s, s->max_score_ahead()});
  sort_by_doc(entries);

  while (!entries.empty()) {
    // Pivot: the first entry where the max scores so far beat the threshold.
    size_t pivot = entries.size();
    float running = 0.0f;
    for (size_t i = 0; i < entries.size(); ++i) {
      running += entries[i].max_score;
      if (running > threshold) {
        pivot = i;
        break;
      }
    }
    if (pivot == entries.size()) return;
    const DocId pivot_doc = doc_of(entries[pivot]);
    if (pivot_doc == TERMINATED) return;
    size_t group = pivot + 1;
    while (group < entries.size() && doc_of(entries[group]) == pivot_doc) ++group;

    // Block bound of the group's blocks holding pivot_doc, read from the
    // skip data alone.
    float bound = 0.0f;
    for (size_t i = 0; i < group; ++i) {
      entries[i].scorer->postings().block_cursor().shallow_seek(pivot_doc);
      bound += entries[i].scorer->block_max_score();
    }

    if (!(bound > threshold)) {
      // No doc up to the first of these blocks' ends can win: move the
      // strongest term past it (or to the next entry's doc, if sooner).
      size_t chosen = group - 1;
      for (size_t i = group - 1; i-- > 0;) {
        if (entries[i].max_score > entries[chosen].max_score) chosen = i;
      }
      DocId last = TERMINATED;
      for (size_t i = 0; i < group; ++i) {
        last = std::min(last, entries[i].scorer->postings().block_cursor().skip_reader().last_doc_in_block());
      }
      DocId target = last == TERMINATED ? TERMINATED : last + 1;
      for (size_t i = group; i < entries.size(); ++i) target = std::min(target, doc_of(entries[i]));
      TermScorer& moved = *entries[chosen].scorer;
      counted(moved, stats, [&] { return moved.seek(target); });
      restore_order(entries, chosen);
      continue;
    }

    // Bring the entries before the pivot onto pivot_doc.
    bool aligned = true;
    for (size_t i = pivot; i-- > 0;) {
      TermScorer& scorer = *entries[i].scorer;
      DocId d = scorer.doc();
      if (d < pivot_doc) d = counted(scorer, stats, [&] { return scorer.seek(pivot_doc); });
      if (d == pivot_doc) continue;
      if (d == TERMINATED) {
        entries[i] = entries.back();
        entries.pop_back();
        if (entries.empty()) return;
      }
      if (i < entries.size()) restore_order(entries, i);
      aligned = false;
      break;
    }
    if (!aligned) continue;

    float score = 0.0f;
    for (size_t i = 0; i < group; ++i) score += entries[i].scorer->score();
    if (score > threshold) threshold = callback(pivot_doc, score);

    for (size_t i = 0; i < group; ++i) {
      TermScorer& scorer = *entries[i].scorer;
      counted(scorer, stats, [&] { return scorer.advance(); });
    }
    for (size_t i = 0; i < entries.size();) {
      if (doc_of(entries[i]) == TERMINATED) {
        entries[i] = entries.back();
        entries.pop_back();
      } else {
        ++i;
      }
    }
    sort_by_doc(entries);
  }
}

}  // namespace sorvane
