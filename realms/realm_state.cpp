#include <utility>

#include "application_settings/application_settings.h"
#include "realms/realms.h"
#include "runtime/lifecycle.h"

namespace realms {

RealmSlot ACTIVE_REALM;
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

void subscribe_default_realm(application_settings::SettingChanges& changes, std::chrono::milliseconds wait) {
  changes.on_setting_change("defaultRealm",
                            [wait](const application_settings::ApplicationSettings&,
                                   application_settings::ApplicationSettings& after) -> sorvane::Result<void> {
                              DEFAULT_REALM.try_set(after.defaultRealm, wait);
                              return sorvane::ok();
                            });
}

void install_realms(runtime::Services& services) {
  subscribe_default_realm(services.setting_changes);
  services.lifecycle.add(runtime::Phase::AfterSetup, "realm maps", [] { realm_index_maps().create(); });
}

}  // namespace realms
