#pragma once
// OwnedState: what the subsystems keep for the life of their Services (a
// cache, a flag several threads read, a worker), one object of each type.
// An install creates its subsystem's object with make<T>() and hands
// references to it to its contexts; the wiring, and the callbacks that carry
// the Services, find it with get<T>(). A second make<T>(), or get<T>() of a
// type nobody made, stops the program: either is a fault of the assembly.
//
// The objects go with the OwnedState, the last made first. The program's
// Services are never destroyed, so the state the pool's tasks still read
// while the process ends stays valid; a test's Services end its state with
// them. make and get may run on any thread.
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runtime/fatal.h"

namespace runtime {

class OwnedState {
 public:
  OwnedState() = default;
  OwnedState(const OwnedState&) = delete;
  OwnedState& operator=(const OwnedState&) = delete;
  ~OwnedState() {
    while (!objects_.empty()) objects_.pop_back();
  }

  template <class T, class... Args>
  T& make(Args&&... args) {
    auto made = std::make_shared<T>(std::forward<Args>(args)...);
    std::lock_guard lock(mutex_);
    if (find(typeid(T))) fatal(std::string("process state made twice: ") + typeid(T).name());
    objects_.push_back({typeid(T), made});
    return *made;
  }

  template <class T>
  T& get() const {
    std::lock_guard lock(mutex_);
    void* found = find(typeid(T));
    if (!found) fatal(std::string("process state used before its install made it: ") + typeid(T).name());
    return *static_cast<T*>(found);
  }

 private:
  void* find(const std::type_info& type) const {
    for (const auto& [index, object] : objects_) {
      if (index == std::type_index(type)) return object.get();
    }
    return nullptr;
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> objects_;
};

}  // namespace runtime
