#pragma once
// Searcher warming: registered warmers prepare each new searcher before it
// is handed out, and drop what they prepared for generations no searcher
// uses any more.
//
// The warming state of a reader holds its warmers weakly (the reader never
// keeps a warmer alive), the ids of the generations warmed since the last
// collection and the reader's generation inventory. All warming and
// collecting of one reader is serialised by the state's mutex. With no live
// warmer a warm does nothing else: no thread is started and no id is
// recorded. The first warm that has warmers starts the "sorvane-warm-gc"
// thread, which every second lists the live generations and, when a warmed
// one is gone, lets every warmer collect; it holds the state only weakly
// and ends once the state is gone.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "sorvane/core/engine_error.h"
#include "sorvane/reader/searcher.h"

namespace sorvane {

class Warmer {
 public:
  virtual ~Warmer() = default;
  // Prepares for a new searcher; safe to call from any thread.
  virtual EngineResult<void> warm(const Searcher& searcher) = 0;
  // Receives the generations still alive; may drop anything kept for others.
  virtual void garbage_collect(const std::vector<Tracked<SearcherGeneration>>& live) = 0;
};

class WarmingState : public std::enable_shared_from_this<WarmingState> {
 public:
  static std::shared_ptr<WarmingState> create(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
                                              GenerationInventory inventory,
                                              std::chrono::milliseconds gc_interval = std::chrono::seconds(1));

  // Runs the warmers on a new searcher: in list order on the calling thread
  // when at most one thread may be used (the first error stops them),
  // otherwise on a pool of "sorvane-warm-" threads for this warm only.
  EngineResult<void> warm_new_searcher(const Searcher& searcher);

  // Whether the collection thread was started.
  bool gc_thread_started() const;

  WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers, GenerationInventory inventory,
               std::chrono::milliseconds gc_interval);

 private:
  // Live warmers in list order; the list keeps exactly those. Caller holds
  // the mutex.
  std::vector<std::shared_ptr<Warmer>> prune_warmers();
  EngineResult<void> start_gc_thread();
  // One collection round; false when the state is gone.
  static bool gc_round(const std::weak_ptr<WarmingState>& weak);

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Warmer>> warmers_;
  std::set<uint64_t> warmed_generation_ids_;
  GenerationInventory inventory_;
  size_t num_warming_threads_;
  std::chrono::milliseconds gc_interval_;
  bool gc_started_ = false;
};

}  // namespace sorvane
