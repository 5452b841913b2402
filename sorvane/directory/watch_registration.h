#pragma once
// WatchRegistration: the handle of a callback subscribed to meta.json
// changes (see watch.h). It holds the callback's only strong reference, so
// the callback stays registered exactly as long as the handle lives.

#include <functional>
#include <memory>

namespace sorvane {

using WatchCallback = std::function<void()>;

class WatchRegistration {
 public:
  WatchRegistration() = default;
  explicit WatchRegistration(std::shared_ptr<WatchCallback> callback) : callback_(std::move(callback)) {}

 private:
  std::shared_ptr<WatchCallback> callback_;
};

}  // namespace sorvane
