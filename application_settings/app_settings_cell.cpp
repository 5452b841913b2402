/*
 * Keeps one settings record behind a reader-writer lock, with a flag that turns true once and
 * stays so. Until set has succeeded, read, write and snapshot fail without touching the lock.
 * After that, read and write hand the held lock out inside a guard, so the record stays locked for
 * as long as the caller keeps the guard.
 */
#include "application_settings/app_settings_cell.h"

namespace application_settings {

SettingsCell APP_SETTINGS;

std::string_view describe(SettingsAccessError e) {
  switch (e) {
    case SettingsAccessError::NotInitialized: return "APP_SETTINGS not initialized";
    case SettingsAccessError::Busy: break;
  }
  return "APP_SETTINGS busy";
}

bool SettingsCell::set(ApplicationSettings settings) {
  std::unique_lock lock(mutex_);
  // Relaxed is enough because setters are serialized by mutex_; the release store below pairs with
  // the acquire load in is_set, which runs without the lock.
  if (set_.load(std::memory_order_relaxed)) return false;
  record_ = std::move(settings);
  set_.store(true, std::memory_order_release);
  return true;
}

sorvane::Result<SettingsReadGuard, SettingsAccessError> SettingsCell::read(Wait wait) {
  if (!is_set()) return sorvane::err(SettingsAccessError::NotInitialized);
  std::shared_lock lock(mutex_, std::defer_lock);
  if (!wait) {
    lock.lock();
  } else if (!lock.try_lock_for(*wait)) {
    return sorvane::err(SettingsAccessError::Busy);
  }
  return SettingsReadGuard(std::move(lock), &record_);
}

sorvane::Result<SettingsWriteGuard, SettingsAccessError> SettingsCell::write(Wait wait) {
  if (!is_set()) return sorvane::err(SettingsAccessError::NotInitialized);
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!wait) {
    lock.lock();
  } else if (!lock.try_lock_for(*wait)) {
    return sorvane::err(SettingsAccessError::Busy);
  }
  return SettingsWriteGuard(std::move(lock), &record_);
}

sorvane::Result<ApplicationSettings, SettingsAccessError> SettingsCell::snapshot(Wait wait) {
  SORVANE_ASSIGN_OR_RETURN(auto guard, read(wait));
  // The copy is complete before guard is destroyed, so no writer can change the record midway.
  return ApplicationSettings(*guard);
}

}  // namespace application_settings
