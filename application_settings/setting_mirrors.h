#pragma once
// Copies of a few settings kept outside APP_SETTINGS, so that other threads
// read them without the settings lock. The setting-change command writes
// them while it holds the settings write lock (CALC_ENABLED is in
// settings_load.h, next to the load that sets it first).
//
// Lock order: the settings lock comes first; DEFAULT_REALM's mutex is only
// ever tried with a short limit while it is held.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace application_settings {

// Mirrors of icloudDriveIndexed and cloudStorageIndexed: written with release
// ordering, read with acquire by the file index and the file watcher.
extern std::atomic<bool> ICLOUD_INDEXING;
extern std::atomic<bool> CLOUD_STORAGE_INDEXING;

// A process-wide slot of an optional realm id behind a mutex. It does not
// exist until start-up creates it; every operation on a slot that does not
// exist is skipped. The mutex is held only for the copy in or out.
class RealmSlot {
 public:
  // Creates the slot (empty); a second call keeps the content.
  void create();
  bool exists() const { return exists_.load(std::memory_order_acquire); }

  // Replaces the content when the mutex is had within `limit`; false (and
  // nothing changed) when the slot does not exist or the time ran out.
  bool try_set(std::optional<std::string> id, std::chrono::milliseconds limit);
  // The content, or none when the slot does not exist or the time ran out
  // (outer none); inner none: no realm.
  std::optional<std::optional<std::string>> try_get(std::chrono::milliseconds limit);

  // For tests: holds the mutex, as a slow holder would.
  std::timed_mutex& mutex_for_tests() { return mutex_; }

 private:
  std::atomic<bool> exists_{false};
  std::timed_mutex mutex_;
  std::optional<std::string> id_;
};

// The default realm's id; mirrors defaultRealm.
extern RealmSlot DEFAULT_REALM;

}  // namespace application_settings
