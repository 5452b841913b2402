#include "sorvane/indexer/indexing_worker.h"

#include <deque>
#include <mutex>

#include "sorvane-common/idle_memory.h"
#include "sorvane/core/segment.h"
#include "sorvane/indexer/delete_application.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/indexer/segment_updater.h"
#include "sorvane/indexer/segment_writer.h"

namespace sorvane {

std::optional<OperationChannel::Receiver> IndexWriterStatus::receiver() const {
  std::shared_lock lock(mutex_);
  return receiver_;
}

void IndexWriterStatus::kill() {
  alive_.store(false, std::memory_order_release);
  std::optional<OperationChannel::Receiver> dropped;
  std::unique_lock lock(mutex_);
  dropped.swap(receiver_);
}

namespace {

// The worker's side of the channel: documents come off it a run at a time
// (one lock for many, where the sender contends for the lock at each
// document too), and the next document is asked for while the current one
// is indexed: the sender built it on another core.
class OperationSource {
 public:
  explicit OperationSource(OperationChannel::Receiver& receiver) : receiver_(receiver) {}

  // The next document; nothing once the channel is closed and drained.
  std::optional<AddOperation> next() {
    if (run_.empty() && receiver_.recv_up_to(run_, kRun) == 0) return std::nullopt;
    AddOperation op = std::move(run_.front());
    run_.pop_front();
    if (!run_.empty()) prefetch(run_.front().document);
    return op;
  }

 private:
  // Few enough that other workers of the writer still get documents.
  static constexpr size_t kRun = 64;

  static void prefetch(const DefaultDocument& doc) {
    if (!doc.entries().empty()) __builtin_prefetch(doc.entries().data());
    if (!doc.node_buffer().empty()) __builtin_prefetch(doc.node_buffer().data());
  }

  OperationChannel::Receiver& receiver_;
  std::deque<AddOperation> run_;
};

// Builds, finalises and hands over one segment, starting with `first`.
EngineResult<void> index_documents(IndexingWorker& worker, OperationSource& source, const Segment& segment,
                                   AddOperation first, DeleteQueueCursor cursor) {
  auto created = SegmentWriter::for_segment(worker.memory_budget, segment, worker.arena_pool);
  if (!created) return err(created.error());
  SegmentWriter& writer = *created;
  const size_t threshold = worker.memory_budget - kMarginFromBudget;
  std::vector<uint64_t> doc_opstamps;

  std::optional<AddOperation> op(std::move(first));
  while (true) {
    doc_opstamps.push_back(op->opstamp);
    if (auto r = writer.add_document(op->document); !r) return r;
    // A few additions: page counts, bucket counts and buffer capacities.
    if (writer.mem_usage() >= threshold) break;
    // A writer being dropped discards what it has not committed: stop
    // indexing at once rather than after the whole queue.
    if (worker.updater->is_killed()) break;
    op = source.next();
    if (!op) break;  // closed and drained: no memory check
  }

  if (worker.updater->is_killed()) return ok();  // the segment is dropped unfinished

  const uint32_t max_doc = writer.max_doc();
  if (auto r = writer.finalize(); !r) return r;
  const Segment counted = segment.with_max_doc(max_doc);
  auto alive = compute_deleted_bitset(counted, cursor, doc_opstamps);
  if (!alive) return err(alive.error());
  counted.meta().untrack_temp_docstore();
  return worker.updater->add_segment(RegisteredSegment{counted.meta(), std::move(*alive), std::move(cursor)}).wait();
}

}  // namespace

EngineResult<void> indexing_worker_loop(IndexingWorker worker) {
  OperationSource source(worker.receiver);
  while (true) {
    std::optional<AddOperation> op = source.next();
    if (!op) return ok();
    if (worker.updater->is_killed()) continue;  // drained without indexing
    // Deletes stamped before the segment's first document concern none of
    // its documents.
    worker.cursor.skip_to(op->opstamp);
    const Segment segment = new_segment_id(worker.index);
    if (auto r = index_documents(worker, source, segment, std::move(*op), worker.cursor); !r) {
      worker.status->kill();
      return r;
    }
    // The segment is handed over; the worker may now wait a long time.
    release_idle_thread_memory();
  }
}

}  // namespace sorvane
