#pragma once
// Late bindings between subsystems, handed out through Services or held by
// the subsystem that asks; the program makes the bindings between two
// subsystems in one place (app/wiring.h).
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
//
// Every RequiredHook joins the registry of required hooks when it is made
// and leaves it when it is destroyed. Once every subsystem is installed the
// setup asks unbound_hook_names() and stops the start naming each hook that
// nothing bound, so a binding left out fails at the start rather than at
// the hook's first use.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fatal.h"

namespace runtime {

// What every RequiredHook shares whatever its value: its name, its lock,
// whether it is bound, and its place in the registry. The registry reads
// only these, so a hook being destroyed on another thread is still whole
// while it leaves (the base is destroyed last).
class RegisteredHook {
 public:
  RegisteredHook(const RegisteredHook&) = delete;
  RegisteredHook& operator=(const RegisteredHook&) = delete;

  bool bound() const {
    std::lock_guard lock(mutex_);
    return bound_;
  }
  const std::string& name() const { return name_; }

 protected:
  explicit RegisteredHook(std::string name);
  ~RegisteredHook();

  std::string name_;
  mutable std::mutex mutex_;
  bool bound_ = false;  // guarded by mutex_
};

template <class T>
class RequiredHook : public RegisteredHook {
 public:
  explicit RequiredHook(std::string name) : RegisteredHook(std::move(name)) {}

  // Binds `value`, replacing an earlier binding.
  void bind(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    bound_ = true;
  }
  // The bound value; stops with "<name> is not bound" when there is none.
  T get() const {
    {
      std::lock_guard lock(mutex_);
      if (value_) return *value_;
    }
    fatal(name_ + " is not bound");
  }

 private:
  std::optional<T> value_;  // guarded by mutex_
};

// The names of the required hooks alive now that nothing bound, in the
// order the hooks were made (a name twice when two holders use it).
std::vector<std::string> unbound_hook_names();
// How many required hooks are alive now.
std::size_t required_hook_count();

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
