#include "sorvane/indexer/segment_updater.h"

#include <algorithm>
#include <mutex>

#include "sorvane/core/segment.h"
#include "sorvane/indexer/delete_application.h"

namespace sorvane {

EngineResult<std::shared_ptr<SegmentUpdater>> SegmentUpdater::create(Index index, IndexMeta active_meta,
                                                                     const DeleteQueueCursor& cursor,
                                                                     std::shared_ptr<std::atomic<uint64_t>> opstamps) {
  std::vector<RegisteredSegment> committed;
  for (const SegmentMeta& meta : active_meta.segments) committed.push_back(RegisteredSegment{meta, std::nullopt, cursor});
  std::shared_ptr<SegmentUpdater> updater(
      new SegmentUpdater(std::move(index), std::move(active_meta), std::move(opstamps)));
  auto updater_pool = ThreadPool::create_single("segment_updater");
  if (!updater_pool) return err(EngineError::system_error("Failed to spawn segment updater thread"));
  auto merge_pool = ThreadPool::create(4, "merge_thread_");
  if (!merge_pool) return err(EngineError::system_error("Failed to spawn segment merging thread"));
  updater->updater_pool_ = std::move(*updater_pool);
  updater->merge_pool_ = std::move(*merge_pool);
  updater->manager_.commit(std::move(committed));
  return updater;
}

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

FutureResult<void> SegmentUpdater::add_segment(RegisteredSegment entry) {
  return schedule<void>([entry = std::move(entry)](SegmentUpdater& self) mutable -> EngineResult<void> {
    self.manager_.add_uncommitted(std::move(entry));
    self.start_policy_merges();
    return ok();
  });
}

FutureResult<uint64_t> SegmentUpdater::commit(uint64_t opstamp, std::optional<std::string> payload) {
  return schedule<uint64_t>([opstamp, payload = std::move(payload)](SegmentUpdater& self) {
    return self.run_commit(opstamp, payload);
  });
}

FutureResult<GcOutcome> SegmentUpdater::garbage_collect() {
  return schedule<GcOutcome>([](SegmentUpdater& self) {
    return self.index_.directory().garbage_collect(self.index_.living_files());
  });
}

std::shared_ptr<const IndexMeta> SegmentUpdater::load_active_meta() const {
  std::shared_lock lock(active_meta_mutex_);
  return active_meta_;
}

EngineResult<uint64_t> SegmentUpdater::run_commit(uint64_t opstamp, const std::optional<std::string>& payload) {
  std::vector<RegisteredSegment> entries = manager_.all_entries();
  for (RegisteredSegment& entry : entries) {
    if (auto r = apply_deletes_to_segment(Segment(index_, entry.meta), entry, opstamp); !r) return err(r.error());
  }
  manager_.commit(std::move(entries));
  if (auto r = save_metas_in_updater(opstamp, payload); !r) return err(r.error());
  collect_garbage_ignoring_errors();
  start_policy_merges();
  return opstamp;
}

EngineResult<void> SegmentUpdater::save_metas_in_updater(uint64_t opstamp, const std::optional<std::string>& payload) {
  if (is_killed()) return ok();
  std::vector<SegmentMeta> metas = manager_.committed_metas();
  std::stable_sort(metas.begin(), metas.end(),
                   [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });
  IndexMeta meta{index_.settings(), std::move(metas), index_.schema(), opstamp, payload};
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
  // Every change of the segment set draws one stamp of the writer's
  // sequence, whether or not a merge starts.
  opstamps_->fetch_add(1);
}

}  // namespace sorvane
