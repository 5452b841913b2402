#pragma once
// The AppleScript texts that drive the browsers, and the shell command that
// finds the system's default browser.
//
// Every address placed between double quotes in a script goes through
// applescript_string first, so that it stays one AppleScript string whatever
// it holds. Application names and bundle identifiers come from the browser
// table and tab positions are numbers: they are written as they are.
//
// Most scripts have a Safari form, an Orion form and one form for every
// other browser (Safari and Orion have a "current tab", the others an
// "active tab"). In the Safari and Orion forms the application is written
// "Safari" or "Orion" whatever the letter case of the name that chose it.
#include <optional>
#include <string>
#include <string_view>

namespace integrations {

// `text` with every backslash doubled and every double quote preceded by a
// backslash.
std::string applescript_string(std::string_view text);

// The front tab's address, for the nine browsers that have a front-tab
// script (chosen by the exact application name); none for any other name.
std::optional<std::string> read_front_tab_script(std::string_view app_name);

// Puts `address` into the front tab. The Safari and Orion forms are chosen
// by the exact names "Safari" and "Orion".
std::string set_front_tab_script(std::string_view app_name, std::string_view address);

// The next three choose the Safari and Orion forms ignoring letter case.

// The addresses of the tabs of the front window, as one ", "-separated line.
std::string list_tabs_script(std::string_view app_name);
// Makes tab `position` (from 1) the front window's current tab.
std::string select_tab_script(std::string_view app_name, int position);
// Selects tab `position` and puts `address` into it.
std::string select_tab_and_set_script(std::string_view app_name, int position, std::string_view address);

// Puts `address` into the active tab of the front window, in the one form a
// superlink opened with Shift uses for every browser.
std::string set_active_tab_script(std::string_view app_name, std::string_view address);

// Opens `address` in the browser (one form for all).
std::string open_address_script(std::string_view app_name, std::string_view address);

// Brings the application of bundle identifier `scripting_id` to the front,
// which makes the system ask for the Automation permission when the user
// has not decided yet.
std::string request_permission_script(std::string_view scripting_id);

// Answers "true" when the browser answers a script without a permission
// prompt, "false" otherwise.
std::string probe_script(std::string_view app_name);

}  // namespace integrations
