#pragma once
// The indexing workers of an index writer.
//
// A worker takes added documents from the writer's channel (up to 64 at a
// time, kept in order) and builds one segment at a time in a
// SegmentWriter: it indexes documents
// until the writer's memory estimate reaches the per-thread budget minus
// 1,000,000 bytes (checked after each document) or the channel closes, then
// finalises the segment, works out which of its documents deletes stamped
// meanwhile already remove, and hands it to the segment updater, waiting
// until it is registered. It ends when the channel is closed and drained.
//
// On an error the worker ends and kills the status of its generation (the
// writer then refuses documents until the next commit, which reports the
// error). A segment whose document failed is abandoned, never finalised;
// its partial files belong to no segment and go at the next garbage
// collection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "sorvane/core/engine_error.h"
#include "sorvane/core/index.h"
#include "sorvane-common/mpmc_channel.h"
#include "sorvane/indexer/delete_queue.h"
#include "sorvane/schema/document.h"
#include "sorvane-stacker/arena_pool.h"

namespace sorvane {

class SegmentUpdater;

struct AddOperation {
  uint64_t opstamp = 0;
  DefaultDocument document;
};
// One document a message: the channel holds it in place, so adding a
// document allocates nothing beyond the queue's own blocks.
using OperationChannel = MpmcChannel<AddOperation>;

// One generation of the writer: alive until a worker of it fails. Killing
// clears the flag, then drops the receiving end the status holds.
class IndexWriterStatus {
 public:
  explicit IndexWriterStatus(OperationChannel::Receiver receiver) : receiver_(std::move(receiver)) {}

  bool is_alive() const { return alive_.load(std::memory_order_acquire); }
  // A new receiving end, or none once killed.
  std::optional<OperationChannel::Receiver> receiver() const;
  void kill();

 private:
  std::atomic<bool> alive_{true};
  mutable std::shared_mutex mutex_;
  std::optional<OperationChannel::Receiver> receiver_;
};

struct IndexingWorker {
  OperationChannel::Receiver receiver;
  std::shared_ptr<SegmentUpdater> updater;
  Index index;
  uint32_t memory_budget = 0;
  // Deletes before it are older than every document still to come.
  DeleteQueueCursor cursor;
  // Killed when the worker ends with an error.
  std::shared_ptr<IndexWriterStatus> status;
  // The writer's kept segment memory, shared by its workers.
  std::shared_ptr<ArenaPool> arena_pool;
};

// The worker's thread body: success once the channel is closed and
// drained, or the first error (after killing the worker's status).
EngineResult<void> indexing_worker_loop(IndexingWorker worker);

}  // namespace sorvane
