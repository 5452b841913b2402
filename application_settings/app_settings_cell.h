#pragma once
// APP_SETTINGS: the one process-wide ApplicationSettings, behind a
// read-write lock. Empty from process start until start-up stores the loaded
// record (set once; a later store is refused and the record stays); every
// access before that is refused with "APP_SETTINGS not initialized".
//
// Readers hold the read lock only long enough to copy what they need;
// writers hold the write lock for the change. Each caller picks its wait:
// without limit, one immediate attempt, or a time limit. A read attempt fails
// while a writer holds the lock.
//
// Lock order: this lock comes before every other lock taken while it is held
// (the default-realm slot among them).

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "application_settings/settings_record.h"
#include "sorvane-common/result.h"

namespace application_settings {

enum class SettingsAccessError {
  NotInitialized,  // nothing stored yet
  Busy,            // the lock was not obtained in time
};

// "APP_SETTINGS not initialized", "APP_SETTINGS busy".
std::string_view describe(SettingsAccessError e);

// Shared access; the lock is released when the guard goes.
class SettingsReadGuard {
 public:
  const ApplicationSettings& operator*() const { return *record_; }
  const ApplicationSettings* operator->() const { return record_; }

 private:
  friend class SettingsCell;
  SettingsReadGuard(std::shared_lock<std::shared_timed_mutex> lock, const ApplicationSettings* record)
      : lock_(std::move(lock)), record_(record) {}
  std::shared_lock<std::shared_timed_mutex> lock_;
  const ApplicationSettings* record_;
};

// Exclusive access; the lock is released when the guard goes.
class SettingsWriteGuard {
 public:
  ApplicationSettings& operator*() const { return *record_; }
  ApplicationSettings* operator->() const { return record_; }

 private:
  friend class SettingsCell;
  SettingsWriteGuard(std::unique_lock<std::shared_timed_mutex> lock, ApplicationSettings* record)
      : lock_(std::move(lock)), record_(record) {}
  std::unique_lock<std::shared_timed_mutex> lock_;
  ApplicationSettings* record_;
};

class SettingsCell {
 public:
  using Wait = std::optional<std::chrono::milliseconds>;  // none: without limit
  static constexpr std::chrono::milliseconds kNoWait{0};  // one immediate attempt

  // Stores the record; false (and the stored record kept) when one is stored.
  bool set(ApplicationSettings settings);
  bool is_set() const { return set_.load(std::memory_order_acquire); }

  sorvane::Result<SettingsReadGuard, SettingsAccessError> read(Wait wait = std::nullopt);
  sorvane::Result<SettingsWriteGuard, SettingsAccessError> write(Wait wait = std::nullopt);

  // A copy of the whole record, taken under the read lock.
  sorvane::Result<ApplicationSettings, SettingsAccessError> snapshot(Wait wait = std::nullopt);

 private:
  std::shared_timed_mutex mutex_;
  std::atomic<bool> set_{false};
  ApplicationSettings record_;  // meaningful once set_ is true
};

extern SettingsCell APP_SETTINGS;

}  // namespace application_settings
