#pragma once
// Test support: whether a body stops its thread through an invariant break
// (runtime::fatal off the main thread throws ThreadStop).
#include <functional>
#include <thread>

#include "runtime/fatal.h"

namespace runtime::testing {

// Runs `body` on a thread of its own; true when fatal() stopped it.
inline bool stops_thread(const std::function<void()>& body) {
  bool stopped = false;
  std::thread thread([&] {
    try {
      body();
    } catch (const ThreadStop&) {
      stopped = true;
    }
  });
  thread.join();
  return stopped;
}

}  // namespace runtime::testing
