/*
 * Runs the registered warmers on each new searcher and lets them drop what they keep for
 * generations that are gone. The first warming that finds a live warmer starts a detached thread,
 * which wakes at a fixed interval and runs a collection round. `mutex_` guards the warmer list,
 * the warmed generation ids and the started flag, and it is held for a whole warming or round, so
 * the two never overlap.
 */
#include "sorvane/reader/warming.h"

#include <thread>

#include "sorvane/core/executor.h"
#include "sorvane/core/thread_name.h"

namespace sorvane {

// The state has to be owned by a shared_ptr, because the collecting thread gets its weak reference
// from `weak_from_this`.
std::shared_ptr<WarmingState> WarmingState::create(size_t num_warming_threads,
                                                   std::vector<std::weak_ptr<Warmer>> warmers,
                                                   GenerationInventory inventory,
                                                   std::chrono::milliseconds gc_interval) {
  return std::make_shared<WarmingState>(num_warming_threads, std::move(warmers), std::move(inventory), gc_interval);
}

WarmingState::WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
                           GenerationInventory inventory, std::chrono::milliseconds gc_interval)
    : warmers_(std::move(warmers)),
      inventory_(std::move(inventory)),
      num_warming_threads_(num_warming_threads),
      gc_interval_(gc_interval) {}

bool WarmingState::gc_thread_started() const {
  std::lock_guard lock(mutex_);
  return gc_started_;
}

// Callers hold `mutex_`. The strong pointers returned keep the warmers alive while they are used,
// even if their owners let go meanwhile.
std::vector<std::shared_ptr<Warmer>> WarmingState::prune_warmers() {
  std::vector<std::shared_ptr<Warmer>> live;
  std::vector<std::weak_ptr<Warmer>> kept;
  for (const auto& weak : warmers_) {
    if (auto warmer = weak.lock()) {
      // The weak copy is taken first, since the next line moves the pointer away.
      kept.push_back(warmer);
      live.push_back(std::move(warmer));
    }
  }
  warmers_ = std::move(kept);
  return live;
}

EngineResult<void> WarmingState::start_gc_thread() {
  // The thread holds the state weakly and copies the interval, so it neither prolongs the state's
  // life nor touches it while asleep.
  std::weak_ptr<WarmingState> weak = weak_from_this();
  const auto interval = gc_interval_;
  try {
    std::thread([weak, interval] {
      set_current_thread_name("sorvane-warm-gc");
      try {
        do {
          std::this_thread::sleep_for(interval);
        } while (gc_round(weak));
      } catch (...) {
        // A warmer's collection that throws ends collecting; warming goes on.
      }
    }).detach();
  } catch (const std::system_error&) {
    // `gc_started_` is still false here, so the next warming tries again.
    return err(EngineError::system_error("Failed to spawn warmer GC thread"));
  }
  gc_started_ = true;
  return ok();
}

bool WarmingState::gc_round(const std::weak_ptr<WarmingState>& weak) {
  // Declared before the lock, so the mutex is released before this reference, which may be the
  // last one.
  std::shared_ptr<WarmingState> state = weak.lock();
  if (!state) return false;
  std::lock_guard lock(state->mutex_);
  std::vector<Tracked<SearcherGeneration>> live = state->inventory_.list();
  std::set<uint64_t> live_ids;
  for (const auto& generation : live) live_ids.insert(generation->generation_id);
  bool all_live = true;
  for (uint64_t id : state->warmed_generation_ids_) all_live = all_live && live_ids.count(id) > 0;
  // Collection runs once a warmed generation has gone. With 1 and 2 warmed and 2 and 3 live, 1 is
  // missing: the warmers collect and the record becomes 2 and 3.
  if (all_live) return true;
  for (const auto& warmer : state->prune_warmers()) warmer->garbage_collect(live);
  state->warmed_generation_ids_ = std::move(live_ids);
  return true;
}

EngineResult<void> WarmingState::warm_new_searcher(const Searcher& searcher) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Warmer>> warmers = prune_warmers();
  if (warmers.empty()) return ok();
  if (!gc_started_) {
    if (auto started = start_gc_thread(); !started) return started;
  }
  // Recorded before warming, so a generation whose warming fails halfway is still collected later.
  warmed_generation_ids_.insert(searcher.generation()->generation_id);
  // One thread warms in order on this thread and stops at the first error.
  const size_t threads = std::min(warmers.size(), num_warming_threads_);
  EngineResult<Executor> executor =
      threads <= 1 ? EngineResult<Executor>(Executor::single_thread()) : Executor::with_pool(threads, "sorvane-warm-");
  if (!executor) return executor.take_err();
  struct Done {};
  auto mapped = executor->map(
      [&searcher](const std::shared_ptr<Warmer>& warmer) -> EngineResult<Done> {
        SORVANE_TRY(warmer->warm(searcher));
        return Done{};
      },
      warmers);
  if (!mapped) return mapped.take_err();
  return ok();
}

}  // namespace sorvane
