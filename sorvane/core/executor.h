#pragma once
// Executor: runs one task per item of a list and returns the results in
// item order, either on the calling thread or on a shared pool of named
// threads.
//
// Single-threaded: the items run in order and the first error stops the
// map. Pool: every item is one job; each job sends (item index, result) to
// the map, which waits for all jobs, then takes the first error in arrival
// order, or else the results by index. A job that ended without sending
// (its task threw) makes the map fail with InternalError "One of the
// mapped execution failed.". A map called from a thread of its own pool
// runs its items in order on that thread, as the single-threaded map does:
// waiting there for jobs queued behind it could wait forever.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sorvane/core/engine_error.h"
#include "sorvane/core/thread_pool.h"

namespace sorvane {

namespace executor_detail {
template <class R>
struct ResultValue;
template <class T, class E>
struct ResultValue<Result<T, E>> {
  using type = T;
};
}  // namespace executor_detail

class Executor {
 public:
  static Executor single_thread() { return Executor(nullptr); }
  // A pool of `num_threads` threads named prefix + 0, prefix + 1, ...
  static EngineResult<Executor> with_pool(size_t num_threads, const std::string& prefix) {
    auto pool = ThreadPool::create(num_threads, prefix);
    if (!pool) return pool.take_err();
    return Executor(std::move(pool).value());
  }

  bool is_single_thread() const { return pool_ == nullptr; }

  // `task(item)` returns EngineResult<T>.
  template <class Item, class Task,
            class T = typename executor_detail::ResultValue<std::invoke_result_t<Task&, const Item&>>::type>
  EngineResult<std::vector<T>> map(Task task, std::vector<Item> items) const {
    std::vector<T> out;
    if (!pool_ || pool_->is_current_thread_in_pool()) {
      out.reserve(items.size());
      for (const Item& item : items) {
        EngineResult<T> r = task(item);
        if (!r) return r.take_err();
        out.push_back(std::move(r).value());
      }
      return out;
    }
    struct Shared {
      std::mutex mutex;
      std::condition_variable cv;
      size_t finished = 0;
      std::vector<std::pair<size_t, EngineResult<T>>> messages;  // in arrival order
    } shared;
    const size_t count = items.size();
    for (size_t i = 0; i < count; ++i) {
      pool_->spawn([&shared, &task, &items, i] {
        // Counted as finished even when the task throws, so the map never
        // waits forever.
        struct Done {
          Shared& s;
          ~Done() {
            std::lock_guard lock(s.mutex);
            ++s.finished;
            s.cv.notify_all();
          }
        } done{shared};
        EngineResult<T> r = task(items[i]);
        std::lock_guard lock(shared.mutex);
        shared.messages.emplace_back(i, std::move(r));
      });
    }
    std::unique_lock lock(shared.mutex);
    shared.cv.wait(lock, [&] { return shared.finished == count; });
    std::vector<std::optional<T>> slots(count);
    size_t stored = 0;
    for (auto& [index, result] : shared.messages) {
      if (!result) return result.take_err();
      slots[index].emplace(std::move(result).value());
      ++stored;
    }
    if (stored < count) return err(EngineError::internal_error("One of the mapped execution failed."));
    out.reserve(count);
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
  }

 private:
  explicit Executor(std::shared_ptr<ThreadPool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<ThreadPool> pool_;
};

}  // namespace sorvane
