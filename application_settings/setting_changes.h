#pragma once
// The setting-change registry: what the subsystems do when one setting of the
// running application changes. For a key, a subsystem subscribes
//
//   an effect     run under the settings write lock, on a copy of the record
//                 that already holds the new value (`after`), beside the
//                 record as it was (`before`). It may adjust `after` or
//                 refuse; a refusal leaves the stored record as it was and
//                 its text is the change's failure message.
//   a follow-up   run after the lock is released, with copies of the record
//                 before and after the change; it may call other subsystems
//                 and act on their answers.
//
// Effects of one key run in the order they were subscribed, up to the first
// refusal; then, when none refused, the follow-ups in the same order.
// Subscriptions are made at start-up by the install functions, before any
// page can change a setting; the registry is not synchronised.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "application_settings/settings_record.h"
#include "sorvane-common/result.h"

namespace application_settings {

class SettingChanges {
 public:
  using Effect = std::function<sorvane::Result<void>(const ApplicationSettings& before, ApplicationSettings& after)>;
  using FollowUp = std::function<void(const ApplicationSettings& before, const ApplicationSettings& after)>;

  // Subscribes to `key`, a changeable key of the settings table; false (and
  // nothing subscribed) for any other name. Either part may be empty.
  bool on_setting_change(std::string_view key, Effect effect, FollowUp follow_up = {});

  // The effects of `key`, in order, up to the first refusal (returned).
  sorvane::Result<void> run_effects(std::string_view key, const ApplicationSettings& before,
                                    ApplicationSettings& after) const;
  // The follow-ups of `key`, in order.
  void run_follow_ups(std::string_view key, const ApplicationSettings& before, const ApplicationSettings& after) const;

 private:
  struct Subscription {
    std::string key;
    Effect effect;
    FollowUp follow_up;
  };
  std::vector<Subscription> subscriptions_;
};

}  // namespace application_settings
