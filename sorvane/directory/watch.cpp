/*
 * Keeps weak callback references under one mutex; a broadcast copies the living ones out as strong
 * references, releases the lock and hands them, with the sending half of the future, to a detached
 * thread.
 */
#include "sorvane/directory/watch.h"

#include <thread>

#include "sorvane/core/thread_name.h"

namespace sorvane {

WatchRegistration WatchRouter::subscribe(WatchCallback callback) {
  auto holder = std::make_shared<WatchCallback>(std::move(callback));
  std::lock_guard lock(mutex_);
  callbacks_.push_back(holder);
  return WatchRegistration(std::move(holder));
}

size_t WatchRouter::entry_count() const {
  std::lock_guard lock(mutex_);
  return callbacks_.size();
}

FutureResult<void> WatchRouter::broadcast() {
  std::vector<std::shared_ptr<WatchCallback>> live;
  {
    std::lock_guard lock(mutex_);
    size_t i = 0;
    while (i < callbacks_.size()) {
      if (auto cb = callbacks_[i].lock()) {
        live.push_back(std::move(cb));
        ++i;
      } else {
        // `i` stays put, because the entry moved in from the back has not been looked at yet.
        callbacks_[i] = std::move(callbacks_.back());
        callbacks_.pop_back();
      }
    }
  }
  auto [sender, future] = FutureResult<void>::create("One of the callback panicked.");
  if (live.empty()) {
    sender.send(ok());
    return std::move(future);
  }
  try {
    std::thread([callbacks = std::move(live), sender = std::move(sender)]() mutable {
      set_current_thread_name("watch-callbacks");
      try {
        for (auto& cb : callbacks) (*cb)();
      } catch (...) {
        // The sender goes away unsent: the waiting side sees the failure.
        return;
      }
      // If a registration was dropped during the run, this is the last reference; clearing first
      // destroys the callback before the waiter is woken.
      callbacks.clear();
      sender.send(ok());
    }).detach();
  } catch (const std::system_error&) {
    // The thread could not start; the sender was destroyed with the lambda.
  }
  return std::move(future);
}

}  // namespace sorvane
