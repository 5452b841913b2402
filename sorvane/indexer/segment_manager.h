#pragma once
// SegmentManager: the registers of the segments an index writer knows.
//
// Two maps from segment id to RegisteredSegment: committed (what the last
// meta.json names, possibly with newer deletes) and uncommitted (segments
// finished by workers, or merged from uncommitted segments, since the last
// commit). An id sits in at most one of them. One reader-writer lock,
// held for one operation only; readers copy entries out, so deletes are
// applied and segments merged outside it.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/core/segment_id.h"
#include "sorvane/core/segment_meta.h"
#include "sorvane/indexer/delete_queue.h"

namespace sorvane {

struct RegisteredSegment {
  // The segment's current record; a new record when deletes are applied.
  SegmentMeta meta;
  // Documents of a new segment already deleted when it was registered;
  // none otherwise. The delete file holds everything since.
  std::optional<DeleteBitSet> alive;
  // The deletes before it have been applied (or concern no document here).
  DeleteQueueCursor cursor;

  const SegmentId& id() const { return meta.id(); }
};

enum class SegmentsStatus { Uncommitted, Committed };

struct MergeableMetas {
  std::vector<SegmentMeta> committed;
  std::vector<SegmentMeta> uncommitted;
};

using SegmentIdSet = std::unordered_set<SegmentId>;

class SegmentManager {
 public:
  SegmentManager() = default;
  SegmentManager(const SegmentManager&) = delete;
  SegmentManager& operator=(const SegmentManager&) = delete;

  // Replaces an uncommitted entry of the same id.
  void add_uncommitted(RegisteredSegment entry);
  // Copies of every entry: uncommitted first, then committed.
  std::vector<RegisteredSegment> all_entries() const;
  // Both registers emptied, then every entry committed.
  void commit(std::vector<RegisteredSegment> entries);
  // Drops committed entries without an alive document, then lists the
  // metas of the rest.
  std::vector<SegmentMeta> committed_metas();
  // Metas of the entries whose ids are not in merge, register by register.
  MergeableMetas mergeable_metas(const SegmentIdSet& in_merge) const;
  // Copies of the entries, in the order of the ids, all from the
  // uncommitted register or else all from the committed one.
  EngineResult<std::vector<RegisteredSegment>> start_merge(const std::vector<SegmentId>& ids) const;
  // Replaces the merged segments by the merged entry (or just removes them)
  // in the register that holds them all.
  EngineResult<SegmentsStatus> end_merge(const std::vector<SegmentId>& ids, std::optional<RegisteredSegment> merged);
  void remove_all();

 private:
  using Register = std::unordered_map<SegmentId, RegisteredSegment>;
  static bool holds_all(const Register& reg, const std::vector<SegmentId>& ids);

  mutable std::shared_mutex mutex_;
  Register uncommitted_;
  Register committed_;
};

}  // namespace sorvane
