#pragma once
// The settings window ("settings", settings.html, made here the first time
// and again after each close) and the first-run window ("onboarding", made
// hidden by the shell at start and only shown here). Opening either switches
// the application to the regular activation policy. Both carry the menu
// bar's Ctrl+comma, which sends the menu event "settings".
//
// open_settings_window (lines on standard output):
//   first run going on   "[vantrel] User must finish onboarding first", nothing else
//   no window yet        "Settings Window settings does not exist, creating it...",
//                        made with settings_window_config(), its event handler
//                        the save points, then load_search_mods; a failure:
//                        "ERR_MESSAGE: Failed to create Settings window: <error>"
//                        and nothing else
//   then                 vibrancy view, "regular" ("Activation: 2"), shown,
//                        focused, the Help menu removed
//
// open_onboarding_window: "regular", then a close request of the window
// hides it instead (it can be shown again), shown ("ONBOARDING_ERR --
// <error>" when that fails), focused, the Help menu removed. A missing window
// "onboarding" stops the program: the configuration always makes it.
#include "window/menus_context.h"

namespace window {

inline constexpr const char* kSettingsLabel = "settings";
inline constexpr const char* kOnboardingLabel = "onboarding";
// The menu bar's "Settings..." key equivalent, carried by these windows.
inline constexpr const char* kSettingsAccelerator = "CmdOrCtrl+,";

void open_settings_window(MenusContext& context);
void open_onboarding_window(MenusContext& context);

}  // namespace window
