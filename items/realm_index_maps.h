#pragma once
// The realm search indexes: every realm has an item index of its own (same
// schema and analyzers as the main one), kept in two process-wide maps:
//
//   REALM_INDEXES    realm id -> the realm's index and its reader
//   REALM_SEARCHERS  realm id -> the realm's reader
//
// A map does not exist until the setup creates it (create(); a second call
// keeps the entries); every operation on a map that does not exist finds
// nothing or does nothing. Each map sits behind a read-write lock that is
// only ever tried with a limit: look-ups take it shared, changes and reloads
// exclusively.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "sorvane/sorvane_fwd.h"

namespace items {

// A realm's own index and the reader over it. The index handle is shared so
// that this record, which most of the program sees, need not know its make.
struct RealmIndex {
  std::shared_ptr<const sorvane::Index> index;
  std::shared_ptr<sorvane::IndexReader> reader;
};

template <class V>
class RealmMap {
 public:
  void create() { exists_.store(true, std::memory_order_release); }
  bool exists() const { return exists_.load(std::memory_order_acquire); }

  // The realm's entry (exact id); none when the map does not exist, the
  // lock was not had within `limit` or the realm has no entry.
  std::optional<V> try_get(std::string_view realm_id, std::chrono::milliseconds limit) const {
    if (!exists()) return std::nullopt;
    std::shared_lock lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(limit)) return std::nullopt;
    auto it = entries_.find(realm_id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  // Puts or replaces the realm's entry; false (nothing changed) when the
  // map does not exist or the lock was not had within `limit`.
  bool try_put(std::string realm_id, V value, std::chrono::milliseconds limit) {
    return try_change(limit, [&] { entries_.insert_or_assign(std::move(realm_id), std::move(value)); });
  }
  // Forgets the realm's entry; false as try_put.
  bool try_erase(std::string_view realm_id, std::chrono::milliseconds limit) {
    return try_change(limit, [&] {
      if (auto it = entries_.find(realm_id); it != entries_.end()) entries_.erase(it);
    });
  }
  // Runs `f` on the realm's entry under the exclusive lock; false when the
  // map does not exist, the lock was not had in time or there is no entry.
  bool try_with_entry(std::string_view realm_id, std::chrono::milliseconds limit, const std::function<void(V&)>& f) {
    bool found = false;
    const bool locked = try_change(limit, [&] {
      if (auto it = entries_.find(realm_id); it != entries_.end()) {
        found = true;
        f(it->second);
      }
    });
    return locked && found;
  }

  // The number of entries; none as try_get.
  std::optional<std::size_t> try_size(std::chrono::milliseconds limit) const {
    if (!exists()) return std::nullopt;
    std::shared_lock lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(limit)) return std::nullopt;
    return entries_.size();
  }

  // For tests: holds the lock, as a slow holder would.
  std::shared_timed_mutex& mutex_for_tests() { return mutex_; }

 private:
  template <class F>
  bool try_change(std::chrono::milliseconds limit, F&& f) {
    if (!exists()) return false;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(limit)) return false;
    f();
    return true;
  }

  std::atomic<bool> exists_{false};
  mutable std::shared_timed_mutex mutex_;
  std::map<std::string, V, std::less<>> entries_;
};

struct RealmIndexMaps {
  RealmMap<std::shared_ptr<const RealmIndex>> indexes;        // REALM_INDEXES
  RealmMap<std::shared_ptr<sorvane::IndexReader>> searchers;  // REALM_SEARCHERS

  // Creates both maps, empty; existing entries stay.
  void create() {
    indexes.create();
    searchers.create();
  }
};

// The program's maps.
RealmIndexMaps& realm_index_maps();

inline constexpr std::chrono::milliseconds kRealmLookupWait{100};
inline constexpr std::chrono::milliseconds kRealmSearchLookupWait{25};

// The realm's index and reader from REALM_INDEXES, the lock tried for
// `wait`; null when the map does not exist, the lock is busy or the realm
// has none. realm_index_lookup waits 100 ms; get_realm_index, which the
// searches use, 25 ms.
std::shared_ptr<const RealmIndex> realm_index_lookup(std::string_view realm_id,
                                                     RealmIndexMaps& maps = realm_index_maps(),
                                                     std::chrono::milliseconds wait = kRealmLookupWait);
std::shared_ptr<const RealmIndex> get_realm_index(std::string_view realm_id, RealmIndexMaps& maps = realm_index_maps(),
                                                  std::chrono::milliseconds wait = kRealmSearchLookupWait);

// Reloads the realm's reader in REALM_SEARCHERS under the map's exclusive
// lock, tried for `wait`; nothing when the map does not exist, the lock is
// busy or the realm has no reader. A failed reload keeps the old searcher.
void reload_realm_searcher(std::string_view realm_id, RealmIndexMaps& maps = realm_index_maps(),
                           std::chrono::milliseconds wait = kRealmLookupWait);

}  // namespace items
