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

// The worker's side of the channel: batches come off it a run at a time
// (one lock for many one-document batches, each of which the sender
// contends for too), and the next batch's document is asked for while the
// current one is indexed: the sender built it on another core.
class BatchSource {
 public:
  explicit BatchSource(OperationChannel::Receiver& receiver) : receiver_(receiver) {}

  // The next batch; nothing once the channel is closed and drained.
  std::optional<AddBatch> next() {
    if (runs_.empty() && receiver_.recv_up_to(runs_, kRun) == 0) return std::nullopt;
    AddBatch batch = std::move(runs_.front());
    runs_.pop_front();
    if (!runs_.empty()) prefetch(runs_.front());
    return batch;
  }

 private:
  // Few enough that other workers of the writer still get batches.
  static constexpr size_t kRun = 64;

  static void prefetch(const AddBatch& batch) {
    if (batch.empty()) return;
    const DefaultDocument& doc = batch.front().document;
    __builtin_prefetch(&batch.front());
    if (!doc.entries().empty()) __builtin_prefetch(doc.entries().data());
    if (!doc.node_buffer().empty()) __builtin_prefetch(doc.node_buffer().data());
  }

  OperationChannel::Receiver& receiver_;
  std::deque<AddBatch> runs_;
};

// Builds, finalises and hands over one segment, starting with `first`.
EngineResult<void> index_documents(IndexingWorker& worker, BatchSource& source, const Segment& segment, AddBatch first,
                                   DeleteQueueCursor cursor) {
  auto created = SegmentWriter::for_segment(worker.memory_budget, segment, worker.arena_pool);
  if (!created) return err(created.error());
  SegmentWriter& writer = *created;
  const size_t threshold = worker.memory_budget - kMarginFromBudget;
  std::vector<uint64_t> doc_opstamps;

  std::optional<AddBatch> batch(std::move(first));
  while (true) {
    for (const AddOperation& op : *batch) {
      doc_opstamps.push_back(op.opstamp);
      if (auto r = writer.add_document(op.document); !r) return r;
    }
    // A few additions: page counts, bucket counts and buffer capacities.
    if (writer.mem_usage() >= threshold) break;
    // A writer being dropped discards what it has not committed: stop
    // indexing at once rather than after the whole queue.
    if (worker.updater->is_killed()) break;
    do {
      batch = source.next();
    } while (batch && batch->empty());
    if (!batch) break;  // closed and drained: no memory check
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
  BatchSource source(worker.receiver);
  while (true) {
    std::optional<AddBatch> batch = source.next();
    if (!batch) return ok();
    if (batch->empty()) continue;
    if (worker.updater->is_killed()) continue;  // drained without indexing
    // Deletes stamped before the segment's first document concern none of
    // its documents.
    worker.cursor.skip_to(batch->front().opstamp);
    const Segment segment = new_segment_id(worker.index);
    if (auto r = index_documents(worker, source, segment, std::move(*batch), worker.cursor); !r) {
      worker.status->kill();
      return r;
    }
    // The segment is handed over; the worker may now wait a long time.
    release_idle_thread_memory();
  }
}

}  // namespace sorvane
