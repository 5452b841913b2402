#pragma once
// Applying queued deletes to segments.
//
// A delete removes the documents its weight matches that were stamped
// before it. Two appliers:
//  - compute_deleted_bitset, for a segment a worker has just written: each
//    document's own opstamp decides, so a delete stamped in the middle of
//    the segment removes only the documents added before it;
//  - apply_deletes_to_segment, for a registered segment brought up to a
//    target opstamp (commit, merge): every document of the segment is older
//    than the deletes its cursor has not passed, so every match goes. The
//    result is a new delete file named by the target and a new meta.
// Both read the segment through a SegmentReader opened from its files and
// only move the cursor they are given.

#include <cstdint>
#include <optional>
#include <span>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/core/segment.h"
#include "sorvane/indexer/delete_queue.h"
#include "sorvane/indexer/segment_manager.h"

namespace sorvane {

// The alive set of a new segment after the deletes stamped up to its
// newest document (doc_opstamps[d] is document d's stamp, never empty);
// none when no delete removed anything. The cursor stops on the first
// delete stamped after the segment's newest document.
EngineResult<std::optional<DeleteBitSet>> compute_deleted_bitset(const Segment& segment, DeleteQueueCursor& cursor,
                                                                 std::span<const uint64_t> doc_opstamps);

// Brings the entry up to `target_opstamp`: writes a new delete file and sets
// a new meta when documents were deleted; otherwise only the cursor moves.
// On error the entry's meta is unchanged (its cursor may have moved and a
// delete file may be written: callers work on copies).
EngineResult<void> apply_deletes_to_segment(const Segment& segment, RegisteredSegment& entry, uint64_t target_opstamp);

}  // namespace sorvane
