#pragma once
// IndexWriter: the single writer of one index.
//
// It holds the index folder's writer lock for its whole life, stamps every
// add, delete and commit with an opstamp from one counter (starting at
// meta.json's opstamp), sends added documents to its indexing workers over
// a bounded channel of 10,000 documents, queues deletes, and commits through
// the segment updater.
//
// Workers: min(parallelism, 8) threads "thrd-sorvane-index<n>" when each
// gets at least 15,000,000 bytes of the budget, otherwise one with the
// whole budget (set_workers changes the set later); n counts up across the
// writer's life. A commit closes the channel (each worker finishes its
// segment, hands it to the updater and ends), joins every worker, starts a
// new full set on a new channel, then stamps itself and has the updater
// apply deletes and write meta.json. A
// worker that fails kills its generation: adds fail with the killed-writer
// error until the next commit, which reports the worker's error and starts
// a fresh generation, so the writer always has all its workers.
//
// Order: adds and deletes are stamped under one lock together with their
// send or push, so the channel and the delete queue see operations in
// opstamp order (an add waiting for room in a full channel does not hold
// it). Add and delete may run from any number of threads; commit and
// destruction need exclusive access.
//
// Destruction sets the updater's killed flag, closes the channel, joins
// the workers (their unfinished segments are discarded) and releases the
// lock: what was added since the last commit is lost, meta.json unchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane/core/engine_result.h"

namespace sorvane {

class DefaultDocument;
class Index;
class Query;
class SegmentId;
class SegmentMeta;
class SegmentUpdater;
class Term;
struct GcOutcome;
template <class T>
class FutureResult;

inline constexpr uint32_t kMinMemoryBudgetPerThread = 15'000'000;
inline constexpr uint32_t kMaxIndexingThreads = 8;
inline constexpr size_t kOperationChannelCapacity = 10'000;
// A segment is cut once its memory estimate reaches the per-thread budget
// minus this margin.
inline constexpr uint32_t kMarginFromBudget = 1'000'000;

// How many threads the machine offers this process.
using ParallelismSource = std::function<IoResult<size_t>()>;
// The CPUs of the process's affinity mask.
IoResult<size_t> system_parallelism();

class IndexWriter {
 public:
  // A budget below 15,000,000 bytes is InvalidArgument; a writer lock held
  // elsewhere is LockFailure. A failed creation releases the lock.
  static EngineResult<IndexWriter> new_with_budget(const Index& index, uint32_t memory_budget,
                                                   const ParallelismSource& parallelism = system_parallelism);

  IndexWriter(IndexWriter&&) noexcept;
  IndexWriter& operator=(IndexWriter&&) noexcept;
  ~IndexWriter();

  // Queues the document; its opstamp. Blocks while the channel is full.
  EngineResult<uint64_t> add_document(DefaultDocument document);
  // Queues a delete of every document the query matches that was added
  // before it. A query whose weight cannot be built is refused with its
  // error, and takes no opstamp.
  EngineResult<uint64_t> delete_query(std::unique_ptr<Query> query);
  // delete_query with a TermQuery on the term (documents only).
  EngineResult<uint64_t> delete_term(const Term& term);
  // Makes everything added and deleted before the call durable and visible
  // to readers reloaded afterwards; the commit's opstamp.
  EngineResult<uint64_t> commit();

  // Replaces the workers by `threads` new ones (1 to 8) sharing
  // `memory_budget`, for a burst of indexing and back after it: the current
  // workers finish their segments and hand them over uncommitted, as at a
  // commit, and every later generation has the new set. A share below
  // 15,000,000 bytes or a count out of range is InvalidArgument and changes
  // nothing. A failure of the old workers, or of starting the new ones, is
  // kept for the next commit to answer.
  EngineResult<void> set_workers(uint32_t threads, uint32_t memory_budget);

  // Merges the given segments (all committed or all uncommitted) into one,
  // applying the deletes up to the last commit; answers the merged
  // segment's meta, or none when no alive document was left (or no segment
  // was given).
  FutureResult<std::optional<SegmentMeta>> merge(std::vector<SegmentId> segment_ids);
  // Deletes the files no living segment needs (answered on the updater
  // thread).
  FutureResult<GcOutcome> garbage_collect_files();
  // Forgets every registered segment, committed or not; the next commit
  // writes a meta.json without segments.
  void remove_all_segments();

  // Frees the arena pages and term tables that finished segments left for
  // the next ones (see ArenaPool), and has the idle commit and merge threads
  // give back what was freed since their last job. For the end of a burst of
  // indexing: the next segments allocate afresh.
  void release_kept_memory();

  uint32_t num_threads() const;
  uint32_t memory_budget_per_thread() const;
  const std::shared_ptr<SegmentUpdater>& segment_updater() const;

 private:
  struct Impl;
  explicit IndexWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorvane
