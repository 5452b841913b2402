#include "application_settings/setting_mirrors.h"

#include <utility>

namespace application_settings {

std::atomic<bool> ICLOUD_INDEXING{false};
std::atomic<bool> CLOUD_STORAGE_INDEXING{false};
RealmSlot DEFAULT_REALM;

void RealmSlot::create() { exists_.store(true, std::memory_order_release); }

bool RealmSlot::try_set(std::optional<std::string> id, std::chrono::milliseconds limit) {
  if (!exists()) return false;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(limit)) return false;
  id_ = std::move(id);
  return true;
}

std::optional<std::optional<std::string>> RealmSlot::try_get(std::chrono::milliseconds limit) {
  if (!exists()) return std::nullopt;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(limit)) return std::nullopt;
  return id_;
}

}  // namespace application_settings
