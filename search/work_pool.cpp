#include "search/work_pool.h"

#include <algorithm>
#include <thread>

namespace search {

std::size_t search_work_pool_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8); }

const sorvane::Executor& search_work_pool() {
  static const sorvane::Executor* pool = [] {
    auto made = sorvane::Executor::with_pool(search_work_pool_threads(), "search_rows");
    return new sorvane::Executor(made ? std::move(*made) : sorvane::Executor::single_thread());
  }();
  return *pool;
}

}  // namespace search
