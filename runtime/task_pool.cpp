#include "runtime/task_pool.h"

#include <utility>

#include "runtime/thread_start.h"
#include "platform/named_thread.h"
#include "platform/program_stop.h"

namespace runtime {

TaskPool::TaskPool(Options options) : options_(std::move(options)) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_ended_.wait(lock, [this] { return threads_ == 0; });
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

bool TaskPool::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && idle_ == threads_;
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  // Idle threads not yet woken for earlier tasks can take this one.
  if (idle_ >= queue_.size() || threads_ >= options_.max_threads) {
    work_ready_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  auto started = platform::start_thread({options_.thread_name, 0}, [this] { worker(); });
  if (started) return;  // the handle is dropped: the thread runs detached

  lock.lock();
  --threads_;
  if (threads_ > 0) {  // a running thread takes the task
    work_ready_.notify_one();
    return;
  }
  auto dropped = std::move(queue_.back());
  queue_.pop_back();
  if (threads_ == 0 && stopping_) all_ended_.notify_all();
  lock.unlock();
  platform::report_fatal(platform::fatal_error_here("failed to spawn thread: " + started.error()));
  dropped = nullptr;  // released outside the lock
}

void TaskPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woken = work_ready_.wait_for(lock, options_.keep_alive, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woken) break;  // idle for keep_alive
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    runtime::run_guarded(task);
    // What the task owns is released before the pool is touched again, and
    // before a destructor waiting for this thread can return.
    task = nullptr;
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_ended_.notify_all();
}

TaskPool& blocking_pool() {
  static auto* pool = new TaskPool();
  return *pool;
}

void run_on_blocking_pool(std::function<void()> task) { blocking_pool().spawn(std::move(task)); }

}  // namespace runtime
