#include "sorvane/indexer/index_writer.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "sorvane-common/thread_safety.h"
#include "sorvane/core/thread_name.h"
#include "sorvane/directory/lock.h"
#include "sorvane/indexer/delete_queue.h"
#include "sorvane/indexer/indexing_worker.h"
#include "sorvane/indexer/segment_updater.h"
#include "sorvane/query/enable_scoring.h"
#include "sorvane/query/term_query.h"

namespace sorvane {

namespace {

const char* const kLockFailureText =
    "Failed to acquire index lock. If you are using a regular directory, this means there is already an "
    "`IndexWriter` working on this `Directory`, in this process or in a different process.";
const char* const kWriterKilledText =
    "An index writer was killed.. A worker thread encountered an error (io::Error most likely) or panicked.";
const char* const kNoReceiverText =
    "The index writer was killed. It can happen if an indexing worker encountered an Io error for instance.";

// What a worker thread ended with, read after joining it.
struct WorkerOutcome {
  bool panicked = false;
  std::optional<EngineError> error;
};

struct WorkerHandle {
  std::thread thread;
  std::shared_ptr<WorkerOutcome> outcome;
};

// Each worker's share of the budget is at least kMinMemoryBudgetPerThread.
EngineResult<void> check_budget_share(uint32_t threads, uint32_t memory_budget) {
  if (memory_budget / threads >= kMinMemoryBudgetPerThread) return ok();
  return err(EngineError::invalid_argument("The memory arena in bytes per thread needs to be at least " +
                                           std::to_string(kMinMemoryBudgetPerThread) + "."));
}

}  // namespace

IoResult<size_t> system_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return err(IoError::last_os_error());
  return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
}

struct IndexWriter::Impl {
  std::optional<LockGuard> lock;
  Index index;
  uint32_t budget_per_thread = 0;
  uint32_t num_threads = 1;
  std::vector<WorkerHandle> workers;
  // Stamps and sends, or stamps and pushes, as one step.
  Mutex order_mutex;
  std::shared_ptr<IndexWriterStatus> status GUARDED_BY(order_mutex);
  std::shared_ptr<OperationChannel::Sender> sender GUARDED_BY(order_mutex);
  std::shared_ptr<SegmentUpdater> updater;
  uint64_t next_worker_number = 0;
  std::shared_ptr<DeleteQueue> delete_queue;
  std::shared_ptr<std::atomic<uint64_t>> opstamps;
  // A failure of workers replaced outside a commit, for the next commit.
  std::optional<EngineError> kept_failure;
  // The term tables and arena pages of finished segments, for the next
  // ones: fresh memory costs a page fault per 4 KiB on first touch.
  std::shared_ptr<ArenaPool> arena_pool = std::make_shared<ArenaPool>();

  explicit Impl(Index i) : index(std::move(i)) {}
  ~Impl();

  EngineResult<void> spawn_worker();
  // Replaces the channel and the status by new ones; the old workers see
  // their channel close.
  void new_generation();
  // Joins every worker; the first failure among them.
  std::optional<EngineError> join_workers();
  // Ends the current generation and starts a full one; the first failure
  // among the ended workers or of a start.
  std::optional<EngineError> replace_workers();
  uint64_t stamp() { return opstamps->fetch_add(1); }
};

IndexWriter::Impl::~Impl() {
  if (updater) updater->kill();
  {
    MutexLock guard(order_mutex);
    sender.reset();  // closes the channel
  }
  (void)join_workers();
  lock.reset();
}

void IndexWriter::Impl::new_generation() {
  auto [new_sender, receiver] = OperationChannel::make(kOperationChannelCapacity);
  auto new_status = std::make_shared<IndexWriterStatus>(std::move(receiver));
  MutexLock guard(order_mutex);
  sender = std::make_shared<OperationChannel::Sender>(std::move(new_sender));
  status = std::move(new_status);
}

std::optional<EngineError> IndexWriter::Impl::join_workers() {
  std::optional<EngineError> first;
  std::vector<WorkerHandle> handles = std::move(workers);
  workers.clear();
  for (WorkerHandle& handle : handles) {
    handle.thread.join();
    if (first) continue;
    if (handle.outcome->panicked) {
      first = EngineError::error_in_thread("Any { .. }");
    } else if (handle.outcome->error) {
      first = std::move(*handle.outcome->error);
    }
  }
  return first;
}

std::optional<EngineError> IndexWriter::Impl::replace_workers() {
  new_generation();
  std::optional<EngineError> failure = join_workers();
  // Whatever the old generation ended with, the new one gets every worker:
  // a writer left with fewer (or none) would queue documents nobody takes.
  for (uint32_t i = 0; i < num_threads; ++i) {
    if (auto r = spawn_worker(); !r) {
      if (!failure) failure = r.error();
      break;
    }
  }
  return failure;
}

EngineResult<void> IndexWriter::Impl::spawn_worker() {
  std::shared_ptr<IndexWriterStatus> current;
  {
    MutexLock guard(order_mutex);
    current = status;
  }
  std::optional<OperationChannel::Receiver> receiver = current->receiver();
  if (!receiver) return err(EngineError::error_in_thread(kNoReceiverText));
  IndexingWorker worker{std::move(*receiver),   updater, index,     budget_per_thread,
                        delete_queue->cursor(), current, arena_pool};
  auto outcome = std::make_shared<WorkerOutcome>();
  const std::string name = "thrd-sorvane-index" + std::to_string(next_worker_number);
  try {
    std::thread thread([worker = std::move(worker), outcome, name]() mutable {
      set_current_thread_name(name);
      const std::shared_ptr<IndexWriterStatus> status = worker.status;
      try {
        auto r = indexing_worker_loop(std::move(worker));
        if (!r) outcome->error = std::move(r.error());
      } catch (...) {
        outcome->panicked = true;
        status->kill();
      }
    });
    workers.push_back(WorkerHandle{std::move(thread), std::move(outcome)});
  } catch (const std::system_error& e) {
    return err(EngineError::io_error(IoError::from_errno(e.code().value())));
  }
  ++next_worker_number;
  return ok();
}

IndexWriter::IndexWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IndexWriter::IndexWriter(IndexWriter&&) noexcept = default;
IndexWriter& IndexWriter::operator=(IndexWriter&&) noexcept = default;
IndexWriter::~IndexWriter() = default;

EngineResult<IndexWriter> IndexWriter::new_with_budget(const Index& index, uint32_t memory_budget,
                                                       const ParallelismSource& parallelism) {
  auto cpus = parallelism();
  if (!cpus) return err(EngineError::io_error(cpus.error()));
  uint32_t threads = static_cast<uint32_t>(std::clamp<size_t>(*cpus, 1, kMaxIndexingThreads));
  if (memory_budget / threads < kMinMemoryBudgetPerThread) threads = 1;

  auto lock = index.directory().acquire_lock(writer_lock_definition());
  if (!lock) return err(EngineError::lock_failure(lock.error(), kLockFailureText));
  if (auto share = check_budget_share(threads, memory_budget); !share) return err(std::move(share.error()));

  // With the writer lock held no atomic write is under way: a temporary
  // left in the folder is a killed writer's. Removing them is tidying only
  // (nothing reads them), so a folder that cannot be listed is no failure.
  (void)index.directory().remove_write_leftovers();
  auto impl = std::make_unique<Impl>(index);
  impl->lock.emplace(std::move(*lock));
  impl->delete_queue = DeleteQueue::create();
  auto metas = index.load_metas();
  if (!metas) return err(metas.error());
  impl->opstamps = std::make_shared<std::atomic<uint64_t>>(metas->opstamp);
  auto updater = SegmentUpdater::create(index, std::move(*metas), impl->delete_queue->cursor(), impl->opstamps);
  if (!updater) return err(updater.error());
  impl->updater = std::move(*updater);
  impl->num_threads = threads;
  impl->budget_per_thread = memory_budget / threads;
  impl->new_generation();
  for (uint32_t i = 0; i < threads; ++i) {
    if (auto r = impl->spawn_worker(); !r) return err(r.error());  // the partial writer is dropped
  }
  return IndexWriter(std::move(impl));
}

EngineResult<uint64_t> IndexWriter::add_document(DefaultDocument document) {
  Impl& w = *impl_;
  MutexLock guard(w.order_mutex);
  while (true) {
    if (!w.status->is_alive()) {
      w.stamp();  // consumed even though the add fails
      return err(EngineError::error_in_thread(kWriterKilledText));
    }
    uint64_t opstamp = 0;
    const SendOutcome outcome = w.sender->try_send_with([&] {
      opstamp = w.stamp();
      return AddOperation{opstamp, std::move(document)};
    });
    switch (outcome) {
      case SendOutcome::Sent: return opstamp;
      case SendOutcome::Disconnected: w.stamp(); return err(EngineError::error_in_thread(kWriterKilledText));
      case SendOutcome::Full: {
        // Wait for room without holding the stamping lock, then try again.
        const std::shared_ptr<OperationChannel::Sender> sender = w.sender;
        guard.unlock();
        sender->wait_for_room();
        guard.lock();
        break;
      }
    }
  }
}

EngineResult<uint64_t> IndexWriter::delete_query(std::unique_ptr<Query> query) {
  Impl& w = *impl_;
  auto weight = query->build_weight(EnableScoring::disabled(w.index.schema()));
  if (!weight) return err(weight.error());
  std::shared_ptr<const Weight> shared(std::move(*weight));
  MutexLock guard(w.order_mutex);
  const uint64_t opstamp = w.stamp();
  w.delete_queue->push(QueuedDelete{opstamp, std::move(shared)});
  return opstamp;
}

EngineResult<uint64_t> IndexWriter::delete_term(const Term& term) {
  return delete_query(std::make_unique<TermQuery>(term, RecordOption::Basic));
}

EngineResult<uint64_t> IndexWriter::commit() {
  Impl& w = *impl_;
  std::optional<EngineError> failure = std::exchange(w.kept_failure, std::nullopt);
  if (auto replaced = w.replace_workers(); replaced && !failure) failure = std::move(replaced);
  if (failure) return err(std::move(*failure));
  const uint64_t opstamp = w.stamp();
  if (w.updater->is_killed()) return err(EngineError::system_error(kSegmentUpdaterKilled));
  return w.updater->commit(opstamp, std::nullopt).wait();
}

EngineResult<void> IndexWriter::set_workers(uint32_t threads, uint32_t memory_budget) {
  if (threads == 0 || threads > kMaxIndexingThreads) {
    return err(EngineError::invalid_argument("The number of indexing threads needs to be between 1 and " +
                                             std::to_string(kMaxIndexingThreads) + "."));
  }
  if (auto share = check_budget_share(threads, memory_budget); !share) return err(std::move(share.error()));
  Impl& w = *impl_;
  w.num_threads = threads;
  w.budget_per_thread = memory_budget / threads;
  std::optional<EngineError> failure = w.replace_workers();
  if (failure && !w.kept_failure) w.kept_failure = std::move(failure);
  return ok();
}

FutureResult<std::optional<SegmentMeta>> IndexWriter::merge(std::vector<SegmentId> segment_ids) {
  if (segment_ids.empty()) {
    // An index without segments has nothing to merge: answered at once
    // (the updater refuses an empty merge as a programming error).
    auto [sender, future] = FutureResult<std::optional<SegmentMeta>>::create(kMergeFailure);
    sender.send(std::optional<SegmentMeta>());
    return std::move(future);
  }
  SegmentUpdater& updater = *impl_->updater;
  return updater.start_merge(updater.submit(std::move(segment_ids)));
}

FutureResult<GcOutcome> IndexWriter::garbage_collect_files() { return impl_->updater->garbage_collect(); }

void IndexWriter::remove_all_segments() { impl_->updater->remove_all_segments(); }

uint32_t IndexWriter::num_threads() const { return impl_->num_threads; }
void IndexWriter::release_kept_memory() {
  impl_->arena_pool->release_kept();
  impl_->updater->release_idle_memory();
}
uint32_t IndexWriter::memory_budget_per_thread() const { return impl_->budget_per_thread; }
const std::shared_ptr<SegmentUpdater>& IndexWriter::segment_updater() const { return impl_->updater; }

}  // namespace sorvane
