/*
 * Tests the registry by having callbacks append a line to a shared list, so that one comparison
 * checks which callbacks ran, in what order and with which records. The effects and follow-ups are
 * run directly on two records, without a settings store or lock.
 */
#include "application_settings/setting_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace application_settings {
namespace {

TEST(SettingChanges, EffectsInOrderUpToARefusalThenFollowUps) {
  SettingChanges changes;
  std::vector<std::string> calls;
  // Builds an effect that logs whether it saw two different vault values, then succeeds or refuses
  // with its own name in the error.
  auto effect = [&](std::string name, bool refuse) -> SettingChanges::Effect {
    return
        [&calls, name, refuse](const ApplicationSettings& before, ApplicationSettings& after) -> sorvane::Result<void> {
          calls.push_back(name + (before.vault == after.vault ? " same" : " changed"));
          if (refuse) return sorvane::err(name + " refused");
          return sorvane::ok();
        };
  };
  auto follow_up = [&](std::string name) -> SettingChanges::FollowUp {
    return [&calls, name](const ApplicationSettings&, const ApplicationSettings& after) {
      calls.push_back(name + " " + after.vault);
    };
  };
  ASSERT_TRUE(changes.on_setting_change("vault", effect("first", false), follow_up("first after")));
  ASSERT_TRUE(changes.on_setting_change("vault", {}, follow_up("second after")));
  // This effect refuses, so running it by mistake for "vault" would make run_effects fail.
  ASSERT_TRUE(changes.on_setting_change("fsMode", effect("other key", true)));
  // Only the table's changeable keys.
  EXPECT_FALSE(changes.on_setting_change("mediaDownloadPath", effect("unknown", false)));
  // Keys are compared with their case, so "Vault" is not "vault".
  EXPECT_FALSE(changes.on_setting_change("Vault", effect("unknown", false)));

  ApplicationSettings before = default_app_settings(), after = before;
  after.vault = "/v";
  ASSERT_TRUE(changes.run_effects("vault", before, after));
  changes.run_follow_ups("vault", before, after);
  EXPECT_EQ(calls, (std::vector<std::string>{"first changed", "first after /v", "second after /v"}));

  calls.clear();
  ASSERT_TRUE(changes.on_setting_change("vault", effect("refusing", true)));
  // Subscribed after the refusing effect, so its name must be missing from the calls below.
  ASSERT_TRUE(changes.on_setting_change("vault", effect("never", false)));
  auto refused = changes.run_effects("vault", before, after);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refusing refused");
  EXPECT_EQ(calls, (std::vector<std::string>{"first changed", "refusing changed"}));

  calls.clear();
  EXPECT_TRUE(changes.run_effects("safari", before, before));  // no subscriber
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace application_settings
