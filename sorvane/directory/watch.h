#pragma once
// Callbacks run when meta.json changes, held weakly.
//
// `WatchRouter::subscribe` stores a weak reference to the callback and
// returns a WatchRegistration holding the only strong one: the callback stays
// registered exactly as long as its registration lives. `broadcast` prunes
// dead entries (the last entry moves into the freed place), then runs the
// live callbacks in order on a short-lived "watch-callbacks" thread, never
// under the router's mutex; the returned future completes once all ran, or
// fails with "One of the callback panicked." if one threw.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sorvane/core/future_result.h"
#include "sorvane/directory/watch_registration.h"

namespace sorvane {

class WatchRouter {
 public:
  WatchRegistration subscribe(WatchCallback callback);
  FutureResult<void> broadcast();
  // Registered entries, dead ones included until the next broadcast.
  size_t entry_count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<WatchCallback>> callbacks_;
};

}  // namespace sorvane
