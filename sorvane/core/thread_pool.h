#pragma once
// ThreadPool: a fixed number of named threads taking jobs from one queue.
//
// Thread i is named prefix + i (decimal, from 0); the operating system gets
// the cut form of that name (thread_name.h). The pool is shared by
// reference count; destroying it lets the queued jobs finish, then ends and
// joins its threads. A job that throws is caught and reported on stderr;
// the thread keeps serving.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sorvane/core/engine_error.h"

namespace sorvane {

class ThreadPool {
 public:
  // Starts `num_threads` threads (at least 1); a failure to start one is a
  // SystemError with the system's description, and the threads already
  // started are ended first.
  static EngineResult<std::shared_ptr<ThreadPool>> create(size_t num_threads, const std::string& prefix);
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> job);
  size_t num_threads() const { return threads_.size(); }

 private:
  ThreadPool() = default;
  void run(std::string name);
  void stop_and_join();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sorvane
