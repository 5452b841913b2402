#pragma once
// The page commands that read the settings record and open the settings
// window (the setting change itself is update_app_setting.h). All run on the
// main thread and start no task.
#include <string_view>

#include "commands/commands.h"
#include "runtime/services.h"

namespace settings {

// Whether the settings page of the second generation is in use: always.
inline constexpr bool kSettingsV2 = true;

// {"current_settings": <settings.json as stored>, "success": true}: a file
// that cannot be read counts as {}, one that is not JSON as the default
// record (with the "ERR loading application settings -- " line); other JSON
// values pass as they are. Only an unresolvable path fails ("Failed to read
// settings file").
commands::Outcome<commands::args::ReadVantrelSettingsFile::Reply> read_vantrel_settings_file();

// The in-memory record of `cell` (the defaults before start-up stored one)
// as compact JSON text in the record's key order.
void load_app_settings(commands::CommandRequest request, application_settings::SettingsCell& cell);

// {"settings_v2": kSettingsV2}.
commands::replies::OpenSettingsInterfaceReply open_settings_interface();

// Hides window "main" when it exists, opens the settings window, replies
// null. The window is opened by open_settings_window (below).
commands::Null open_settings_v2(const runtime::Services& services);

// Opens the settings window through services.open_settings_window, which the
// window layer binds (window/window.h); unbound, it stops the program.
void open_settings_window(const runtime::Services& services);

// The handler of every menu event of the application (main thread): the item
// "settings" opens the settings window; other items are not handled here.
void on_app_menu_event(const runtime::Services& services, std::string_view item_id);

// Binds the commands above, update_app_setting (over services'
// setting-change registry and settings cell) and quit_from_onboarding.
void bind_settings_commands(runtime::Services& services);

}  // namespace settings
