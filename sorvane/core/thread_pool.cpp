#include "sorvane/core/thread_pool.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "sorvane-common/idle_memory.h"
#include "sorvane/core/thread_name.h"

namespace sorvane {
namespace {
// The queue of the pool whose thread this is (none outside pools). The queue,
// not the pool, marks the thread: a detached thread outlives its pool.
thread_local const void* current_queue = nullptr;
}  // namespace

bool ThreadPool::is_current_thread_in_pool() const { return current_queue == queue_.get(); }

EngineResult<std::shared_ptr<ThreadPool>> ThreadPool::create(size_t num_threads, const std::string& prefix,
                                                             WhenIdle when_idle, IdleRelease release) {
  if (num_threads == 0) num_threads = 1;
  std::vector<std::string> names;
  for (size_t i = 0; i < num_threads; ++i) names.push_back(prefix + std::to_string(i));
  return start(names, when_idle, std::move(release));
}

EngineResult<std::shared_ptr<ThreadPool>> ThreadPool::create_single(const std::string& name, WhenIdle when_idle) {
  return start({name}, when_idle, release_idle_thread_memory);
}

EngineResult<std::shared_ptr<ThreadPool>> ThreadPool::start(const std::vector<std::string>& names, WhenIdle when_idle,
                                                            IdleRelease release) {
  std::shared_ptr<ThreadPool> pool(new ThreadPool());
  pool->queue_->when_idle = when_idle;
  pool->queue_->release = std::move(release);
  for (const std::string& name : names) {
    try {
      pool->threads_.emplace_back(&ThreadPool::run, pool->queue_, name);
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
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->cv.notify_all();
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // dropped from inside one of its own jobs
    } else {
      t.join();
    }
  }
}

void ThreadPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->cv.notify_one();
}

void ThreadPool::release_idle_memory() {
  {
    std::lock_guard lock(queue_->mutex);
    ++queue_->release_round;
  }
  queue_->cv.notify_all();
}

void ThreadPool::run(std::shared_ptr<Queue> queue, std::string name) {
  set_current_thread_name(name);
  current_queue = queue.get();
  size_t released_round = 0;  // a thread started after a raise still answers it
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue->mutex);
      queue->cv.wait(lock,
                     [&] { return queue->stopping || !queue->jobs.empty() || queue->release_round != released_round; });
      if (queue->jobs.empty() && queue->release_round != released_round) {
        released_round = queue->release_round;
        lock.unlock();
        queue->release();
        continue;
      }
      if (queue->jobs.empty()) return;  // stopping, and every queued job is done
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    try {
      job();
      job = nullptr;  // the job's captures go here, still inside the guard
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: a job failed: %s\n", name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: a job failed\n", name.c_str());
    }
    if (queue->when_idle == WhenIdle::ReleaseFreedMemory) {
      bool idle = false;
      {
        std::lock_guard lock(queue->mutex);
        idle = queue->jobs.empty();
      }
      // Out of jobs: what the jobs freed goes back before the thread waits.
      if (idle) queue->release();
    }
  }
}

}  // namespace sorvane
