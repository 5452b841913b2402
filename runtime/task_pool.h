#pragma once
// The task pool: where the asynchronous commands and every background task
// ("on the blocking pool") run, so that the main thread stays free.
//
// Threads are started on demand, named (default "vantrel-task"), up to
// `max_threads`; a thread idle for `keep_alive` ends. A task never waits for
// a free thread while fewer than `max_threads` exist, so tasks that block
// (index crawls, external programs) do not hold up the others. Above the
// limit tasks wait in arrival order.
//
// Every task body runs under runtime::run_guarded: a failure (fatal() or an
// exception) ends that task alone; it is reported through the fatal hook (the
// crash report once installed) with the thread's name, and the thread goes on
// with the next task. Nothing waits for a task: spawn() returns at once and
// gives no handle.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace runtime {

class TaskPool {
 public:
  struct Options {
    std::string thread_name = "vantrel-task";
    std::size_t max_threads = 64;
    std::chrono::milliseconds keep_alive{10'000};
  };

  TaskPool() : TaskPool(Options{}) {}
  explicit TaskPool(Options options);
  // Runs the queued tasks to their end, then waits for every thread to end.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; starts a thread when none is idle and the limit allows.
  // When no thread exists and none can be started, the failure is reported
  // and the task is dropped (what it owns is released, so a request it held
  // is rejected by its guard).
  void spawn(std::function<void()> task);

  std::size_t thread_count() const;
  // Whether every task queued so far has run to its end.
  bool idle() const;

 private:
  void worker();

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The process-wide pool. It is never destroyed: tasks may still be running
// when the program ends.
TaskPool& blocking_pool();

// Queues `task` on the process-wide pool without waiting for it.
void run_on_blocking_pool(std::function<void()> task);

}  // namespace runtime
