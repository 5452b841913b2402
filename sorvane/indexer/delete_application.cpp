/*
 * Replays queued deletes against a segment by running each delete's weight and clearing the
 * matching documents in a set of alive bits. A fresh segment is checked document by document
 * against its opstamps, while a registered one loses every match. Both paths advance the cursor
 * only after a delete has been applied, so a delete that fails stays current.
 */
#include "sorvane/indexer/delete_application.h"

#include <algorithm>

#include "sorvane-common/fatal.h"
#include "sorvane/reader/segment_reader.h"

namespace sorvane {

namespace {

// Clears, in `alive`, every match of the delete in the segment that is older
// than the delete (every match when there are no doc opstamps). Answers
// whether a bit may have changed.
EngineResult<bool> visit_matches(const SegmentReader& reader, const QueuedDelete& op,
                                 std::span<const uint64_t> doc_opstamps, AliveBitsBuilder& alive) {
  bool touched = false;
  auto r = op.weight->visit_docs_unscored(reader, [&](std::span<const DocId> docs) {
    for (const DocId doc : docs) {
      // Only older documents go: with stamps 5, 6 and 8, a delete stamped 7 can clear the first
      // two.
      if (!doc_opstamps.empty() && doc_opstamps[doc] >= op.opstamp) continue;
      alive.delete_doc(doc);
      touched = true;
    }
  });
  if (!r) return err(r.error());
  return touched;
}

}  // namespace

EngineResult<std::optional<DeleteBitSet>> compute_deleted_bitset(const Segment& segment, DeleteQueueCursor& cursor,
                                                                 std::span<const uint64_t> doc_opstamps) {
  // With no delete waiting, the segment is not even opened.
  if (!cursor.current_block_ready()) return std::optional<DeleteBitSet>();
  if (doc_opstamps.empty()) fatal("Empty DocOpstamp is forbidden");
  const uint64_t newest = *std::max_element(doc_opstamps.begin(), doc_opstamps.end());
  auto reader = SegmentReader::open(segment);
  if (!reader) return err(reader.error());
  AliveBitsBuilder alive = AliveBitsBuilder::all_alive((*reader)->max_doc());
  bool touched = false;
  // A delete stamped after the newest document applies to the whole segment, so it stays at the
  // cursor for apply_deletes_to_segment, which needs no stamps.
  while (cursor.current_block_ready() && cursor.current().opstamp <= newest) {
    auto r = visit_matches(**reader, cursor.current(), doc_opstamps, alive);
    if (!r) return err(r.error());
    touched = touched || *r;
    cursor.advance();
  }
  if (!touched) return std::optional<DeleteBitSet>();
  return std::optional<DeleteBitSet>(alive.freeze());
}

EngineResult<void> apply_deletes_to_segment(const Segment& segment, RegisteredSegment& entry, uint64_t target_opstamp) {
  if (entry.meta.delete_opstamp() == target_opstamp) return ok();
  // With no alive set in the entry and no delete waiting there is nothing to apply, so the reader
  // is not opened.
  if (!entry.alive && !entry.cursor.current_block_ready()) return ok();
  auto reader = SegmentReader::open(segment);
  if (!reader) return err(reader.error());
  const uint32_t max_doc = (*reader)->max_doc();
  AliveBitsBuilder alive = entry.alive ? AliveBitsBuilder::from(*entry.alive) : AliveBitsBuilder::all_alive(max_doc);
  const uint32_t deleted_before = entry.meta.num_deleted_docs();
  while (entry.cursor.current_block_ready() && entry.cursor.current().opstamp <= target_opstamp) {
    // The empty span turns off the opstamp check in visit_matches.
    if (auto r = visit_matches(**reader, entry.cursor.current(), {}, alive); !r) return err(r.error());
    entry.cursor.advance();
  }
  // Documents removed by the segment's existing delete file must stay removed, since the new file
  // holds the full set.
  if (const auto& stored = (*reader)->alive_bitset()) alive.intersect(*stored);
  const uint32_t deleted = max_doc - alive.num_alive_docs();
  // Totals are compared, so deletes that hit only documents already gone write no file: 3 before
  // and 3 after changes nothing.
  if (deleted > deleted_before) {
    SORVANE_ASSERT(deleted <= max_doc);
    const Segment updated = segment.with_delete_meta(deleted, target_opstamp);
    // The meta is replaced only once the file is written, so a failed write leaves the entry's
    // meta as it was.
    if (auto r = write_delete_file(updated, alive); !r) return r;
    entry.meta = updated.meta();
  } else {
    entry.meta = segment.meta();
  }
  return ok();
}

}  // namespace sorvane
