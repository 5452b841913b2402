#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>

#include "platform/named_thread.h"
#include "platform/program_stop.h"
#include "platform/thread_name.h"
#include "sorvane-common/thread_safety.h"

namespace platform {
namespace {

// How long a helper waits for the next call before it ends: the calls of
// one piece of work (a scan reads, then draws, then writes) come in a row,
// and a new thread costs its start and a fresh allocator heap.
constexpr std::chrono::seconds kKeepAlive{10};

struct Job {
  Job(const std::function<void(std::size_t)>& task, std::size_t count, const std::string& name)
      : task(&task), count(count), name(&name) {}

  const std::function<void(std::size_t)>* task;
  std::size_t count;
  const std::string* name;
  std::atomic<std::size_t> next{0};
  std::size_t wanted = 0;   // helpers it still wants (under the helpers' lock)
  std::size_t running = 0;  // helpers inside it (likewise)
  std::condition_variable left;
};

// The helper threads, shared by every call. Never destroyed: a helper may
// still wait on it while the program ends.
struct Helpers {
  sorvane::Mutex mutex;
  std::condition_variable work;
  std::deque<Job*> jobs GUARDED_BY(mutex);  // calls that want more helpers, oldest first
  std::size_t threads GUARDED_BY(mutex) = 0;
  std::size_t idle GUARDED_BY(mutex) = 0;
};

Helpers& helpers() {
  static auto* shared = new Helpers;
  return *shared;
}

std::size_t processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void drain(Job& job) {
  for (std::size_t i; (i = job.next.fetch_add(1)) < job.count;) (*job.task)(i);
}

void helper() {
  Helpers& h = helpers();
  sorvane::MutexLock lock(h.mutex);
  for (;;) {
    ++h.idle;
    const bool woken = h.work.wait_for(lock.native(), kKeepAlive, [&]() REQUIRES(h.mutex) { return !h.jobs.empty(); });
    --h.idle;
    if (!woken) {
      --h.threads;
      return;
    }
    Job& job = *h.jobs.front();
    if (--job.wanted == 0) h.jobs.pop_front();
    ++job.running;
    lock.unlock();
    set_thread_name(*job.name);
    // A task that throws here is reported as the thread's own failure would
    // be; the rest of its call is left to the others.
    try {
      drain(job);
    } catch (const std::exception& e) {
      report_fatal(fatal_error_here(e.what()));
    } catch (...) {
      report_fatal(fatal_error_here("unknown error"));
    }
    lock.lock();
    if (--job.running == 0) job.left.notify_all();
  }
}

}  // namespace

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task, const std::string& thread_name) {
  if (count == 0) return;
  Job job(task, count, thread_name);
  Helpers& h = helpers();
  const std::size_t workers = std::min(count, processors());
  if (workers > 1) {
    sorvane::MutexLock lock(h.mutex);
    job.wanted = workers - 1;
    h.jobs.push_back(&job);
    // Idle helpers first; new ones for the rest, as far as the system lets.
    for (std::size_t have = h.idle; have < job.wanted; ++have) {
      auto thread = start_thread({.name = thread_name}, helper);
      if (!thread) break;
      ++h.threads;
    }
    h.work.notify_all();
  }
  std::exception_ptr failure;
  try {
    drain(job);
  } catch (...) {
    failure = std::current_exception();
  }
  if (workers > 1) {
    sorvane::MutexLock lock(h.mutex);
    if (auto it = std::find(h.jobs.begin(), h.jobs.end(), &job); it != h.jobs.end()) h.jobs.erase(it);
    job.left.wait(lock.native(), [&] { return job.running == 0; });
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
