/*
 * Keeps an index's set of segments up to date. Additions, commits, garbage collection and the ends
 * of merges are queued on one updater thread and so run one after another, while four merge
 * threads build merged segments. A commit applies deletes, saves the new meta and then looks for
 * merges to start; a finished merge goes back to the updater thread, which swaps it in for its
 * sources and looks again. The segment manager holds the current entries, and active_meta_ the
 * last saved state.
 */
#include "sorvane/indexer/segment_updater.h"

#include <algorithm>
#include <mutex>

#include "sorvane-common/fatal.h"
#include "sorvane/core/segment.h"
#include "sorvane/indexer/delete_application.h"
#include "sorvane/indexer/log_merge_policy.h"
#include "sorvane/indexer/segment_merger.h"
#include "sorvane/indexer/segment_serializer.h"

namespace sorvane {

EngineResult<std::shared_ptr<SegmentUpdater>> SegmentUpdater::create(Index index, IndexMeta active_meta,
                                                                     const DeleteQueueCursor& cursor,
                                                                     std::shared_ptr<std::atomic<uint64_t>> opstamps) {
  std::vector<RegisteredSegment> committed;
  for (const SegmentMeta& meta : active_meta.segments)
    committed.push_back(RegisteredSegment{meta, std::nullopt, cursor});
  // Owned by a shared_ptr from the start, because the jobs keep the updater alive through
  // shared_from_this().
  std::shared_ptr<SegmentUpdater> updater(
      new SegmentUpdater(std::move(index), std::move(active_meta), std::move(opstamps)));
  // Commits and merges come in bursts with long waits between.
  auto updater_pool = ThreadPool::create_single("segment_updater", WhenIdle::ReleaseFreedMemory);
  if (!updater_pool) return err(EngineError::system_error("Failed to spawn segment updater thread"));
  auto merge_pool = ThreadPool::create(4, "merge_thread_", WhenIdle::ReleaseFreedMemory);
  if (!merge_pool) return err(EngineError::system_error("Failed to spawn segment merging thread"));
  updater->merge_policy_ = std::make_shared<const LogMergePolicy>();
  updater->updater_pool_ = std::move(*updater_pool);
  updater->merge_pool_ = std::move(*merge_pool);
  updater->manager_.commit(std::move(committed));
  return updater;
}

// Queues a task on the updater thread and returns a future for its result. After a kill, new tasks
// fail at once, but those already queued still run, which is why saving the metas checks again.
template <class T, class Task>
FutureResult<T> SegmentUpdater::schedule(Task task) {
  if (is_killed()) return FutureResult<T>::failed(EngineError::system_error(kSegmentUpdaterKilled));
  auto [sender, future] = FutureResult<T>::create(kUpdaterFutureFailure);
  // Pool jobs are copyable functions: the one-shot sender goes behind a
  // shared handle.
  auto shared_sender = std::make_shared<FutureSender<T>>(std::move(sender));
  updater_pool_->spawn([self = shared_from_this(), task = std::move(task), shared_sender]() mutable {
    shared_sender->send(task(*self));
  });
  return std::move(future);
}

// The segment counts as uncommitted: merges may pick it up right away, but it enters the saved
// meta only with a commit.
FutureResult<void> SegmentUpdater::add_segment(RegisteredSegment entry) {
  return schedule<void>([entry = std::move(entry)](SegmentUpdater& self) mutable -> EngineResult<void> {
    self.manager_.add_uncommitted(std::move(entry));
    self.start_policy_merges();
    return ok();
  });
}

FutureResult<uint64_t> SegmentUpdater::commit(uint64_t opstamp, std::optional<std::string> payload) {
  return schedule<uint64_t>(
      [opstamp, payload = std::move(payload)](SegmentUpdater& self) { return self.run_commit(opstamp, payload); });
}

FutureResult<GcOutcome> SegmentUpdater::garbage_collect() {
  // Run as a task so that no commit or end of a merge is half done while the living files are
  // listed.
  return schedule<GcOutcome>(
      [](SegmentUpdater& self) { return self.index_.directory().garbage_collect(self.index_.living_files()); });
}

std::shared_ptr<const IndexMeta> SegmentUpdater::load_active_meta() const {
  // The lock covers only the copy of the pointer. A caller keeps its snapshot unchanged even when
  // a newer meta is published.
  std::shared_lock lock(active_meta_mutex_);
  return active_meta_;
}

EngineResult<uint64_t> SegmentUpdater::run_commit(uint64_t opstamp, const std::optional<std::string>& payload) {
  std::vector<RegisteredSegment> entries = manager_.all_entries();
  for (RegisteredSegment& entry : entries) {
    if (auto r = apply_deletes_to_segment(Segment(index_, entry.meta), entry, opstamp); !r) return err(r.error());
  }
  // Reached only when the deletes of all entries were applied; an earlier error leaves the
  // manager's set as it was. It must precede the save, which reads the committed metas from the
  // manager.
  manager_.commit(std::move(entries));
  if (auto r = save_metas_in_updater(opstamp, payload); !r) return err(r.error());
  // Waits for the save, since until then the stored meta may still name files that are about to
  // become garbage.
  collect_garbage_ignoring_errors();
  start_policy_merges();
  return opstamp;
}

EngineResult<void> SegmentUpdater::save_metas_in_updater(uint64_t opstamp, const std::optional<std::string>& payload) {
  if (is_killed()) return ok();
  std::vector<SegmentMeta> metas = manager_.committed_metas();
  // Largest segments first; equal sizes keep the manager's order.
  std::stable_sort(metas.begin(), metas.end(),
                   [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });
  IndexMeta meta{index_.settings(), std::move(metas), index_.schema(), opstamp, payload};
  // Stored first and published in memory second, so a failed save leaves readers of active_meta_
  // with the previous commit.
  if (auto r = save_metas(meta, index_.directory()); !r) return r;
  auto published = std::make_shared<const IndexMeta>(std::move(meta));
  std::unique_lock lock(active_meta_mutex_);
  active_meta_ = std::move(published);
  return ok();
}

void SegmentUpdater::collect_garbage_ignoring_errors() const {
  (void)index_.directory().garbage_collect(index_.living_files());
}

void SegmentUpdater::start_policy_merges() {
  // Segments of merges still tracked are left out, so no segment is offered to two merges at once.
  SegmentIdSet in_merge;
  for (const PendingMerge& merge : merge_inventory_.list()) {
    in_merge.insert(merge->segment_ids.begin(), merge->segment_ids.end());
  }
  MergeableMetas metas = manager_.mergeable_metas(in_merge);
  // A lone segment is worth merging only for its deletes.
  for (std::vector<SegmentMeta>* list : {&metas.committed, &metas.uncommitted}) {
    if (list->size() == 1 && !(*list)[0].has_deletes()) list->clear();
  }
  // Every change of the segment set draws one stamp of the writer's
  // sequence, whether or not a merge starts.
  const uint64_t fresh = opstamps_->fetch_add(1);
  std::vector<PendingMerge> merges;
  // Uncommitted segments may take in deletes up to the new stamp, committed ones only up to the
  // last commit. With a commit at 100 and a fresh stamp of 120, a delete at 110 reaches the first
  // group but must not show up in the second before the next commit.
  for (MergeCandidate& ids : merge_policy_->choose_merges(metas.uncommitted)) {
    merges.push_back(merge_inventory_.track(MergeOperation{std::move(ids), fresh}));
  }
  const uint64_t last_commit = load_active_meta()->opstamp;
  for (MergeCandidate& ids : merge_policy_->choose_merges(metas.committed)) {
    merges.push_back(merge_inventory_.track(MergeOperation{std::move(ids), last_commit}));
  }
  for (PendingMerge& merge : merges) (void)start_merge(std::move(merge));  // nobody waits for these
}

PendingMerge SegmentUpdater::submit(std::vector<SegmentId> segment_ids) {
  // Tracking alone already keeps these segments out of policy merges; the merge itself begins with
  // start_merge.
  return merge_inventory_.track(MergeOperation{std::move(segment_ids), load_active_meta()->opstamp});
}

FutureResult<std::optional<SegmentMeta>> SegmentUpdater::start_merge(PendingMerge merge) {
  if (merge->segment_ids.empty()) fatal("Segment_ids cannot be empty.");
  auto entries = manager_.start_merge(merge->segment_ids);
  if (!entries) return FutureResult<std::optional<SegmentMeta>>::failed(entries.error());
  merges_started_.fetch_add(1);
  auto [sender, future] = FutureResult<std::optional<SegmentMeta>>::create(kMergeFailure);
  auto shared_sender = std::make_shared<FutureSender<std::optional<SegmentMeta>>>(std::move(sender));
  merge_pool_->spawn(
      [self = shared_from_this(), entries = std::move(*entries), merge = std::move(merge), shared_sender]() mutable {
        shared_sender->send(self->run_merge(std::move(entries), std::move(merge)));
      });
  return std::move(future);
}

EngineResult<std::optional<SegmentMeta>> SegmentUpdater::run_merge(std::vector<RegisteredSegment> entries,
                                                                   PendingMerge merge) {
  std::optional<RegisteredSegment> merged;
  uint64_t alive_docs = 0;
  for (const RegisteredSegment& entry : entries) alive_docs += entry.meta.num_docs();
  // When nothing is alive no segment is written, and end_merge just removes the sources.
  if (alive_docs > 0) {
    const Segment target = new_segment_id(index_);
    for (RegisteredSegment& entry : entries) {
      if (auto r = apply_deletes_to_segment(Segment(index_, entry.meta), entry, merge->target_opstamp); !r) {
        return err(r.error());
      }
    }
    // All entries were brought to the same target stamp, so any of their cursors would fit the
    // merged segment.
    DeleteQueueCursor cursor = entries.front().cursor;  // past every delete up to the target
    std::vector<Segment> sources;
    for (const RegisteredSegment& entry : entries) {
      // Counted again because the deletes just applied may have emptied a segment.
      if (entry.meta.num_docs() > 0) sources.emplace_back(index_, entry.meta);
    }
    auto merger = SegmentMerger::open(index_.schema(), sources);
    if (!merger) return err(merger.error());
    auto serializer = SegmentSerializer::for_segment(target, index_.settings());
    if (!serializer) return err(serializer.error());
    auto num_docs = merger->write(std::move(*serializer));
    if (!num_docs) return err(num_docs.error());
    merged = RegisteredSegment{target.with_max_doc(*num_docs).meta(), std::nullopt, std::move(cursor)};
  }
  // Lets go of the source metas before the updater thread collects garbage in end_merge.
  entries.clear();
  if (is_killed()) return err(EngineError::system_error(kSegmentUpdaterKilled));
  std::optional<SegmentMeta> merged_meta;
  if (merged) merged_meta = merged->meta;
  // Blocks this merge thread until the updater thread is done. That cannot deadlock through policy
  // merges, as the updater thread does not wait for the ones it starts.
  auto ended = schedule<void>([merge = std::move(merge), merged = std::move(merged)](SegmentUpdater& self) mutable {
                 return self.end_merge(merge, std::move(merged));
               }).wait();
  if (!ended) return err(ended.error());
  return merged_meta;
}

EngineResult<void> SegmentUpdater::end_merge(const PendingMerge& merge, std::optional<RegisteredSegment> merged) {
  const std::shared_ptr<const IndexMeta> last_commit = load_active_meta();
  // A commit during the merge may have deleted documents the merge read.
  if (merged && merged->cursor.current_block_ready() && merged->cursor.current().opstamp < last_commit->opstamp) {
    // The cursor stands at the first delete the merge did not apply. With a target of 100, a
    // delete at 105 and a commit at 110, the delete is applied here; otherwise the committed
    // document would come back.
    if (auto r = apply_deletes_to_segment(Segment(index_, merged->meta), *merged, last_commit->opstamp); !r) return r;
  }
  auto status = manager_.end_merge(merge->segment_ids, std::move(merged));
  if (!status) return err(status.error());
  if (*status == SegmentsStatus::Committed) {
    // Reuses the stamp and payload of the last commit, because a merge changes the segments but
    // not what was committed. An uncommitted result waits for the next commit.
    if (auto r = save_metas_in_updater(last_commit->opstamp, last_commit->payload); !r) return r;
  }
  start_policy_merges();  // `merge` is still alive: its sources stay excluded
  collect_garbage_ignoring_errors();
  return ok();
}

void SegmentUpdater::release_idle_memory() {
  updater_pool_->release_idle_memory();
  merge_pool_->release_idle_memory();
}

}  // namespace sorvane
