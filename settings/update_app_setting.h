#pragma once
// The setting change: one setting of the running application, by its JSON
// key, converted by the kind its row of the settings table names, stored in
// the settings record under the write lock. Nothing is written to
// settings.json here; the save points do that.
//
// Steps: the write lock (one attempt, then at most `settings_wait`, else
// "Settings are loading..."); the name ("Unknown setting: <name>"; the
// table's 105 changeable keys, exactly); the conversion into a copy of the
// record (a refusal changes nothing); the key's effects from the change
// registry (a refusal changes nothing); the copy stored; the lock released;
// then the key's follow-ups; then "update-app-setting" to window "main";
// then {"success": true}. A failure answers {"message", "success": false},
// runs no follow-up and sends no event.
#include <chrono>
#include <string_view>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "platform/shell/app_handle.h"

namespace settings {

inline constexpr std::chrono::milliseconds kSettingsWait{2000};

// Where a change lands and who hears of it.
struct SettingUpdate {
  const application_settings::SettingChanges& changes;
  // The running application; the event goes to its window "main". Null:
  // no event.
  platform::shell::AppHandle* app = nullptr;
  application_settings::SettingsCell& cell;
  std::chrono::milliseconds settings_wait = kSettingsWait;
};

nlohmann::json update_app_setting_impl(std::string_view name, const nlohmann::json& new_value,
                                       const SettingUpdate& update);

// The page command: decodes `settingName`, then `newValue`, and replies with
// what update_app_setting_impl returns.
void update_app_setting(commands::CommandRequest request, const commands::args::UpdateAppSetting& args,
                        const SettingUpdate& update);

}  // namespace settings
