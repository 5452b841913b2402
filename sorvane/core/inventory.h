#pragma once
// Inventory<T>: the list of every object of one kind still alive anywhere,
// without owning any of them.
//
// `track(value)` wraps the value in a record and hands out a Tracked<T>, a
// shared handle; the object stays listed exactly as long as some handle to
// it exists, and `list()` gives a new handle to each of those. The engine
// keeps one per kind: segment metas (garbage collection spares their
// files), merge operations and searcher generations.
//
// Inside: weak entries under one mutex with the live count, and a condition
// variable woken after every track and release. Every operation that takes
// the lock first compacts when the entries number at least twice the live
// count (and are not 0): dead entries are removed by moving the last entry
// into their place. Releasing an object is a lock, a decrement and a
// wake-up. A list racing with the last release of an object either took a
// handle first (the object then lives until the list goes) or skips it:
// weak_ptr::lock fails once the count has reached 0.
// A record holds its inventory, so an inventory lives at least as long as
// its last tracked object.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sorvane {

namespace inventory_detail {

struct Shared;

template <class T>
struct Record;

}  // namespace inventory_detail

template <class T>
class Inventory;

// A shared handle to a tracked object; copies share the object.
template <class T>
class Tracked {
 public:
  const T& operator*() const { return record_->value; }
  const T* operator->() const { return &record_->value; }
  const T& value() const { return record_->value; }

  // Tracks a new value in the same inventory.
  Tracked<T> map(const std::function<T(const T&)>& f) const;

  // Number of handles to this object (for tests).
  long use_count() const { return record_.use_count(); }

 private:
  friend class Inventory<T>;
  explicit Tracked(std::shared_ptr<const inventory_detail::Record<T>> record) : record_(std::move(record)) {}
  std::shared_ptr<const inventory_detail::Record<T>> record_;
};

namespace inventory_detail {

// Lock order: only this mutex; no user code runs while it is held.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::weak_ptr<const void>> entries;
  size_t live = 0;

  // Locks and compacts.
  std::unique_lock<std::mutex> lock() {
    std::unique_lock guard(mutex);
    if (!entries.empty() && entries.size() >= 2 * live) {
      size_t i = 0;
      while (i < entries.size()) {
        if (entries[i].expired()) {
          entries[i] = std::move(entries.back());
          entries.pop_back();
        } else {
          ++i;
        }
      }
    }
    return guard;
  }
};

template <class T>
struct Record {
  Record(T v, std::shared_ptr<Shared> inv) : value(std::move(v)), inventory(std::move(inv)) {}
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  // Release: count down and wake under the lock; the members (the
  // inventory handle first, then the value) go after it is released.
  ~Record() {
    {
      auto guard = inventory->lock();
      --inventory->live;
    }
    inventory->changed.notify_all();
  }

  T value;
  std::shared_ptr<Shared> inventory;
};

}  // namespace inventory_detail

template <class T>
class Inventory {
 public:
  Inventory() : shared_(std::make_shared<inventory_detail::Shared>()) {}

  Tracked<T> track(T value) const {
    // Built outside the lock: the value's construction runs no inventory code.
    std::shared_ptr<const inventory_detail::Record<T>> record(
        new inventory_detail::Record<T>(std::move(value), shared_));
    {
      auto guard = shared_->lock();
      shared_->entries.emplace_back(std::static_pointer_cast<const void>(record));
      ++shared_->live;
    }
    shared_->changed.notify_all();
    return Tracked<T>(std::move(record));
  }

  // A handle to every object alive now, in entry order.
  std::vector<Tracked<T>> list() const {
    std::vector<Tracked<T>> out;
    out.reserve(4);
    auto guard = shared_->lock();
    for (const auto& entry : shared_->entries) {
      if (auto strong = entry.lock()) {
        out.push_back(Tracked<T>(std::static_pointer_cast<const inventory_detail::Record<T>>(strong)));
      }
    }
    return out;
  }

  // Objects not yet released.
  size_t live_count() const {
    auto guard = shared_->lock();
    return shared_->live;
  }
  // Entries after the compaction that taking the lock may do.
  size_t entry_count() const {
    auto guard = shared_->lock();
    return shared_->entries.size();
  }

  // Blocks until pred(live count) holds; re-checked after every track and
  // release.
  void wait_until(const std::function<bool(size_t)>& pred) const {
    auto guard = shared_->lock();
    shared_->changed.wait(guard, [&] { return pred(shared_->live); });
  }

 private:
  friend class Tracked<T>;
  explicit Inventory(std::shared_ptr<inventory_detail::Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<inventory_detail::Shared> shared_;
};

template <class T>
Tracked<T> Tracked<T>::map(const std::function<T(const T&)>& f) const {
  return Inventory<T>(record_->inventory).track(f(record_->value));
}

}  // namespace sorvane
