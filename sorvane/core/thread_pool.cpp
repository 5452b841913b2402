#include "sorvane/core/thread_pool.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "sorvane/core/thread_name.h"

namespace sorvane {

EngineResult<std::shared_ptr<ThreadPool>> ThreadPool::create(size_t num_threads, const std::string& prefix) {
  std::shared_ptr<ThreadPool> pool(new ThreadPool());
  if (num_threads == 0) num_threads = 1;
  for (size_t i = 0; i < num_threads; ++i) {
    try {
      pool->threads_.emplace_back(&ThreadPool::run, pool.get(), prefix + std::to_string(i));
    } catch (const std::system_error& e) {
      pool->stop_and_join();
      return err(EngineError::system_error(e.what()));
    }
  }
  return pool;
}

ThreadPool::~ThreadPool() { stop_and_join(); }

void ThreadPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void ThreadPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ThreadPool::run(std::string name) {
  set_current_thread_name(name);
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every queued job is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: a job failed: %s\n", name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: a job failed\n", name.c_str());
    }
  }
}

}  // namespace sorvane
