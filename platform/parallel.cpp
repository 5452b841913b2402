#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "platform/named_thread.h"

namespace platform {

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task, const std::string& thread_name) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
  };
  const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Thread> threads;
  for (std::size_t w = 1; w < workers; ++w) {
    if (auto thread = start_thread({.name = thread_name}, drain)) threads.push_back(std::move(*thread));
  }
  std::exception_ptr failure;
  try {
    drain();
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
