#pragma once
// block_wand: the top-k walk over a union of term scorers that skips the
// documents, and whole postings blocks, that cannot beat the threshold.
//
// Every document of the union whose summed score is strictly greater than
// the threshold current at that moment is offered to the callback, in
// increasing doc order; the callback's result is the new threshold. Two
// rules prune, both sound because a block's documents never exceed its
// block-max score, and so a term's never exceed the largest block-max
// score of its blocks ahead (its max score here, read from the skip
// entries once, before the walk):
// - pivot: with the terms ordered by current doc, a doc is considered only
//   where the max scores of the terms at or before it sum above the
//   threshold;
// - block max: it is scored only where the block-max scores of those
//   terms' current blocks do. Otherwise the term with the largest max
//   score jumps past the first of those blocks to end.
// Block-max checks move skip readers only; blocks are decoded only by the
// seeks and advances of the walk.
//
// Ties: a pivot needs a running sum strictly above the threshold; a block
// bound equal to it skips the blocks; a score equal to it is not offered;
// among equal max scores the term furthest down the list is moved.

#include <cstdint>
#include <span>

#include "sorvane/query/term_scorer.h"
#include "sorvane/query/weight.h"

namespace sorvane {

// What a walk did, for tests and benchmarks.
struct BlockWandStats {
  // Blocks the walk decoded (blocks decoded when the postings were opened
  // and empty tails are not counted).
  uint32_t blocks_decoded = 0;
};

// The scorers stay the caller's; the walk moves them and leaves them where
// it stopped.
void block_wand(std::span<TermScorer* const> scorers, float threshold, const PruningCallback& callback,
                BlockWandStats* stats = nullptr);

}  // namespace sorvane
