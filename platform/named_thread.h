#pragma once
// Starting a named thread whose body cannot let an error escape.
//
// start_thread names the new thread (set_thread_name) before the body runs
// and wraps the body so that an uncaught exception never crosses the thread's
// boundary: it is reported through report_fatal (the crash report once start-up
// has installed it) with the thread's name, and only that thread ends.
//
// A Thread handle that is dropped while still joinable detaches the thread
// (a started thread that nobody waits for is the common case here), unlike
// std::thread, which would end the process.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

struct ThreadOptions {
  std::string name = {};       // empty: the thread stays unnamed
  std::size_t stack_size = 0;  // bytes; 0: the system's default
};

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return joinable_; }
  void join();    // waits for the body to end
  void detach();  // lets it run on alone

 private:
  friend sorvane::Result<Thread> start_thread(ThreadOptions, std::function<void()>);
  explicit Thread(pthread_t handle) : handle_(handle), joinable_(true) {}

  pthread_t handle_{};
  bool joinable_ = false;
};

// Starts `body` on a new thread. Fails with the system's reason when the
// thread cannot be created (callers usually stop with "failed to spawn
// thread").
sorvane::Result<Thread> start_thread(ThreadOptions options, std::function<void()> body);

}  // namespace platform
