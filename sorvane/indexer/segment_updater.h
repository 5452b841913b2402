#pragma once
// SegmentUpdater: owner of an index writer's set of segments.
//
// Every change of the set runs as a task on one thread named
// "segment_updater", so changes happen in one place and in order:
// registering a segment a worker finished, committing (deletes applied,
// meta.json written, garbage collected), replacing merged segments by their
// result, and collecting garbage. After every change it asks the merge
// policy for candidates among the uncommitted and, separately, among the
// committed segments not already in merge, and starts one merge per
// candidate. Merges run on four "merge_thread_" threads and hand their
// result back through an end-merge task, on whose answer the merge thread
// waits (the updater thread never waits on a merge).
//
// Shared by reference count: the writer, every worker and every task in
// flight hold it, so it lives until its last task has run (and may be
// destroyed on one of its own threads, which ThreadPool allows). Dropping
// the writer sets `killed`: new tasks are refused with "Segment updater
// killed", meta.json is no longer written and finishing merges hand nothing
// over; tasks already queued still run.
//
// Locks, each held for one short step and never two at once: the segment
// manager's, the active meta's, the merge inventory's mutex. Deletes are
// applied, segments merged and meta.json written outside all of them, on
// copies of the entries; so a failed commit or merge leaves the registers
// as they were and the next attempt repeats the work.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "sorvane/core/engine_error.h"
#include "sorvane/core/future_result.h"
#include "sorvane/core/index.h"
#include "sorvane/core/index_meta.h"
#include "sorvane/core/inventory.h"
#include "sorvane/core/thread_pool.h"
#include "sorvane/directory/managed_directory.h"
#include "sorvane/indexer/merge_policy.h"
#include "sorvane/indexer/segment_manager.h"

namespace sorvane {

inline constexpr const char* kUpdaterFutureFailure =
    "A segment_updater future did not succeed. This should never happen.";
inline constexpr const char* kSegmentUpdaterKilled = "Segment updater killed";
inline constexpr const char* kMergeFailure = "Merge operation failed.";

// One merge in progress: its segments count as in merge, and are not
// offered to the merge policy, while any handle on it is alive.
struct MergeOperation {
  std::vector<SegmentId> segment_ids;
  // Deletes up to this stamp are applied before merging.
  uint64_t target_opstamp = 0;
};
using PendingMerge = Tracked<MergeOperation>;
using MergeInventory = Inventory<MergeOperation>;

class SegmentUpdater : public std::enable_shared_from_this<SegmentUpdater> {
 public:
  // Starts the two pools ("Failed to spawn segment updater thread" /
  // "Failed to spawn segment merging thread") and fills the committed
  // register from `active_meta`, each entry with a copy of `cursor`.
  static EngineResult<std::shared_ptr<SegmentUpdater>> create(Index index, IndexMeta active_meta,
                                                              const DeleteQueueCursor& cursor,
                                                              std::shared_ptr<std::atomic<uint64_t>> opstamps);
  SegmentUpdater(const SegmentUpdater&) = delete;
  SegmentUpdater& operator=(const SegmentUpdater&) = delete;

  // Registers a finished segment as uncommitted, then starts the merges
  // the policy asks for.
  FutureResult<void> add_segment(RegisteredSegment entry);
  // Applies deletes up to `opstamp` to copies of every entry, commits
  // them, writes meta.json, collects garbage and starts merges; answers
  // `opstamp`.
  FutureResult<uint64_t> commit(uint64_t opstamp, std::optional<std::string> payload);
  // The managed directory's garbage collection, on the updater thread.
  FutureResult<GcOutcome> garbage_collect();
  // Empties both registers (the caller's thread).
  void remove_all_segments() { manager_.remove_all(); }

  // A merge of the given segments (never empty) applying the deletes up to
  // the last commit.
  PendingMerge submit(std::vector<SegmentId> segment_ids);
  // Copies the merge's entries from the register holding them all and
  // merges them on a merge thread; answers the merged segment's meta, or
  // none when no alive document was left. Nobody need wait for the answer.
  FutureResult<std::optional<SegmentMeta>> start_merge(PendingMerge merge);
  // Merges started since creation (policy merges and explicit ones).
  uint64_t merges_started() const { return merges_started_.load(); }

  // The record last written to meta.json.
  std::shared_ptr<const IndexMeta> load_active_meta() const;

  // Asks the updater's and the merge threads that are idle to give the
  // memory freed since their last job back to the system (ThreadPool).
  void release_idle_memory();

  void kill() { killed_.store(true, std::memory_order_release); }
  bool is_killed() const { return killed_.load(std::memory_order_acquire); }

  const SegmentManager& segment_manager() const { return manager_; }
  const MergeInventory& merge_inventory() const { return merge_inventory_; }
  const Index& index() const { return index_; }

 private:
  SegmentUpdater(Index index, IndexMeta active_meta, std::shared_ptr<std::atomic<uint64_t>> opstamps)
      : index_(std::move(index)),
        active_meta_(std::make_shared<const IndexMeta>(std::move(active_meta))),
        opstamps_(std::move(opstamps)) {}

  // Runs `task` on the updater thread; refused once killed.
  template <class T, class Task>
  FutureResult<T> schedule(Task task);

  EngineResult<uint64_t> run_commit(uint64_t opstamp, const std::optional<std::string>& payload);
  EngineResult<void> save_metas_in_updater(uint64_t opstamp, const std::optional<std::string>& payload);
  void start_policy_merges();
  void collect_garbage_ignoring_errors() const;
  // The merge itself, on a merge thread.
  EngineResult<std::optional<SegmentMeta>> run_merge(std::vector<RegisteredSegment> entries, PendingMerge merge);
  // Puts the merged entry in place of its sources, on the updater thread.
  EngineResult<void> end_merge(const PendingMerge& merge, std::optional<RegisteredSegment> merged);

  Index index_;
  // The default log merge policy; never replaced, so read without a lock.
  std::shared_ptr<const MergePolicy> merge_policy_;
  SegmentManager manager_;
  mutable std::shared_mutex active_meta_mutex_;
  std::shared_ptr<const IndexMeta> active_meta_;
  std::shared_ptr<ThreadPool> updater_pool_;
  std::shared_ptr<ThreadPool> merge_pool_;
  std::shared_ptr<std::atomic<uint64_t>> opstamps_;
  MergeInventory merge_inventory_;
  std::atomic<bool> killed_{false};
  std::atomic<uint64_t> merges_started_{0};
};

}  // namespace sorvane
