#pragma once
// Values the shell keeps for the application's lifetime, looked up by type
// ("managed state"). One value per type; the first one managed stays.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace platform::shell {

class StateRegistry {
 public:
  // False when a value of this type is already managed (it is kept).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The managed value of type T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform::shell
