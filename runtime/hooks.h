#pragma once
// Late bindings between subsystems, handed out through Services.
//
//   RequiredHook<T>   one value (usually a function or a struct of them)
//                     that one subsystem provides and another uses. Using
//                     it before anything bound it is a fault of the
//                     program's assembly: it stops through fatal() with the
//                     hook's name, so a test that forgot to bind a
//                     recording fake fails loudly instead of seeing a
//                     stand-in answer.
//   HookList<A...>    an event with several subscribers: each subsystem
//                     adds its own named function; run() calls them all in
//                     the order they were added.
//
// Both may be bound and used from any thread; a use works on a copy taken
// under the hook's mutex, so a binding made meanwhile is seen by the next
// use.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fatal.h"

namespace runtime {

template <class T>
class RequiredHook {
 public:
  explicit RequiredHook(std::string name) : name_(std::move(name)) {}
  RequiredHook(const RequiredHook&) = delete;
  RequiredHook& operator=(const RequiredHook&) = delete;

  // Binds `value`, replacing an earlier binding.
  void bind(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  bool bound() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }
  // The bound value; stops with "<name> is not bound" when there is none.
  T get() const {
    {
      std::lock_guard lock(mutex_);
      if (value_) return *value_;
    }
    fatal(name_ + " is not bound");
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

template <class... Args>
class HookList {
 public:
  using Subscriber = std::function<void(Args...)>;

  void add(std::string name, Subscriber subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.push_back({std::move(name), std::move(subscriber)});
  }
  // Calls every subscriber in order (outside the lock: one may add another).
  void run(Args... args) const {
    std::vector<Named> copy;
    {
      std::lock_guard lock(mutex_);
      copy = subscribers_;
    }
    for (const auto& s : copy) s.subscriber(args...);
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : subscribers_) out.push_back(s.name);
    return out;
  }

 private:
  struct Named {
    std::string name;
    Subscriber subscriber;
  };
  mutable std::mutex mutex_;
  std::vector<Named> subscribers_;
};

}  // namespace runtime
