/*
 * Keeps the subscriptions of all keys in one list and scans it for the key that changed, so list
 * order is call order. The caller runs the effects first, and the follow-ups once those have
 * succeeded.
 */
#include "application_settings/setting_changes.h"

#include <utility>

namespace application_settings {

bool SettingChanges::on_setting_change(std::string_view key, Effect effect, FollowUp follow_up) {
  const auto* row = find_setting_field(key);
  if (!row || row->change == SettingChange::NotChangeable) return false;
  subscriptions_.push_back({std::string(key), std::move(effect), std::move(follow_up)});
  return true;
}

sorvane::Result<void> SettingChanges::run_effects(std::string_view key, const ApplicationSettings& before,
                                                  ApplicationSettings& after) const {
  for (const auto& s : subscriptions_) {
    if (s.key != key || !s.effect) continue;
    // Adjustments by earlier effects stay in `after` on a refusal, so the caller must discard that
    // copy.
    if (auto r = s.effect(before, after); !r) return r;
  }
  return sorvane::ok();
}

void SettingChanges::run_follow_ups(std::string_view key, const ApplicationSettings& before,
                                    const ApplicationSettings& after) const {
  for (const auto& s : subscriptions_) {
    if (s.key == key && s.follow_up) s.follow_up(before, after);
  }
}

}  // namespace application_settings
