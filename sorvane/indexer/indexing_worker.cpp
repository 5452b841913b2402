#include "sorvane/indexer/indexing_worker.h"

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

// Builds, finalises and hands over one segment, starting with `first`.
EngineResult<void> index_documents(IndexingWorker& worker, const Segment& segment, AddBatch first,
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
      batch = worker.receiver.recv();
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
  while (true) {
    std::optional<AddBatch> batch = worker.receiver.recv();
    if (!batch) return ok();
    if (batch->empty()) continue;
    if (worker.updater->is_killed()) continue;  // drained without indexing
    // Deletes stamped before the segment's first document concern none of
    // its documents.
    worker.cursor.skip_to(batch->front().opstamp);
    const Segment segment = new_segment_id(worker.index);
    if (auto r = index_documents(worker, segment, std::move(*batch), worker.cursor); !r) {
      worker.status->kill();
      return r;
    }
    // The segment is handed over; the worker may now wait a long time.
    release_idle_thread_memory();
  }
}

}  // namespace sorvane
