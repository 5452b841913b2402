/*
 * Builds one executor on the first call and returns that same one afterwards; it is never deleted,
 * so static destruction cannot take it away.
 */
#include "search/work_pool.h"

#include <algorithm>
#include <thread>

#include "sorvane/sorvane.h"

namespace search {

const sorvane::Executor& search_work_pool() {
  static const sorvane::Executor* pool = [] {
    // A core count of 0 (unknown) gives 2 threads, and 16 gives 8.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    auto made = sorvane::Executor::with_pool(threads, "search_pool");
    return new sorvane::Executor(made ? std::move(*made) : sorvane::Executor::single_thread());
  }();
  return *pool;
}

}  // namespace search
