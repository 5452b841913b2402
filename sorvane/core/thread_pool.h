#pragma once
// ThreadPool: a fixed number of named threads taking jobs from one queue.
//
// Thread i is named prefix + i (decimal, from 0), or -- made with
// `create_single` -- one thread carries the given name as it is; the
// operating system gets the cut form of the name (thread_name.h). The pool
// is shared by reference count; destroying it lets the queued jobs finish,
// then ends and joins its threads. A job that throws is caught and reported
// on stderr; the thread keeps serving.
//
// A job may hold the last reference to the pool (or to an object owning
// it), so the pool may be destroyed on one of its own threads: that thread
// is not joined but detached, and it keeps the queue state alive through its
// own reference until it has run the remaining jobs and ends.
//
// A pool made with `WhenIdle::ReleaseFreedMemory` is for bursts of heavy work
// with long waits between (merges): a thread that finds the queue empty after
// a job gives the memory its jobs freed back to the system before it waits
// (idle_memory.h). Pools whose jobs come often (searches) keep it for reuse.
// Memory that other threads free after that (blocks a job allocated and
// handed on) stays with the idle thread until it next runs a job, so the
// owner of a pool can ask every idle thread to give it back now
// (release_idle_memory), after a burst of work has settled.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sorvane-common/idle_memory.h"
#include "sorvane/core/engine_error.h"

namespace sorvane {

enum class WhenIdle { KeepFreedMemory, ReleaseFreedMemory };

// What a thread runs to give its freed memory back: the allocator's
// collection; a test passes its own to see which threads run it, and when.
using IdleRelease = std::function<void()>;

class ThreadPool {
 public:
  // Starts `num_threads` threads (at least 1); a failure to start one is a
  // SystemError with the system's description, and the threads already
  // started are ended first.
  static EngineResult<std::shared_ptr<ThreadPool>> create(size_t num_threads, const std::string& prefix,
                                                          WhenIdle when_idle = WhenIdle::KeepFreedMemory,
                                                          IdleRelease release = release_idle_thread_memory);
  // One thread named `name`, without a number.
  static EngineResult<std::shared_ptr<ThreadPool>> create_single(const std::string& name,
                                                                 WhenIdle when_idle = WhenIdle::KeepFreedMemory);
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> job);
  size_t num_threads() const { return threads_.size(); }
  // Whether the calling thread is one of this pool's.
  bool is_current_thread_in_pool() const;
  // Wakes every thread once to give its freed memory back to the system
  // (idle_memory.h); a thread busy with a job does so when the queue has
  // run dry. Returns at once.
  void release_idle_memory();

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    WhenIdle when_idle = WhenIdle::KeepFreedMemory;
    IdleRelease release = release_idle_thread_memory;
    // Raised by release_idle_memory; each thread releases once per raise.
    size_t release_round = 0;
  };

  ThreadPool() : queue_(std::make_shared<Queue>()) {}
  static EngineResult<std::shared_ptr<ThreadPool>> start(const std::vector<std::string>& names, WhenIdle when_idle,
                                                         IdleRelease release);
  static void run(std::shared_ptr<Queue> queue, std::string name);
  void stop_and_join();

  std::shared_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace sorvane
