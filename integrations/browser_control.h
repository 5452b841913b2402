#pragma once
// Driving the outside browsers: reading and setting the front tab's
// address, opening an address in a matching open tab, finding the system's
// default browser, and the two page commands about the Automation
// permission:
//
//   get_browser_control_permission_status {browser}  -> {"result": bool}
//   request_browser_automation {browser}             -> {"success": true} or
//                                                      {"success": false, "message": text}
//
// The scripts run through platform::BrowserScripting and applications are
// opened through platform::AppOpener (both waited for in order, on the
// caller's thread); the commands run on the blocking pool.
//
// Requests of the openers are JSON objects; the members read, all optional
// (absent or not a text counts as the empty text):
//   "current_browser"  browser key to use instead of the default browser
//   "kind"             "Superlink" selects "final_url" and "match_upto_url"
//   "final_url"        the address of a superlink
//   "match_upto_url"   the address prefix that marks a reusable tab
//   "path"             the address of a bookmark or other item
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "platform/app_opener.h"
#include "platform/browser_scripting.h"
#include "sorvane-common/result.h"

namespace integrations {

class BrowserState;

struct BrowserControl {
  platform::BrowserScripting& scripting;
  platform::AppOpener& opener;
  // Where the browsers take no scripts: what they keep on disk. With it the
  // front tab, the tab list and the permission answers of the browsers it
  // reads (browser_names.h) come from there; the other browsers still get
  // scripts.
  BrowserState* state = nullptr;
};

// The program's: this system's scripting, opener and browser state.
BrowserControl program_browser_control();

// The front tab's address of the browser so named, when it has a front-tab
// script and answers with one. A failing script writes
// "AppleScript error for NAME: MESSAGE" to standard error. A browser read
// from its files instead writes "no front tab for NAME: REASON" when it has
// none.
std::optional<std::string> active_tab_url(const BrowserControl& control, const std::string& app_name);
// The same through the program's control.
std::optional<std::string> active_tab_url(const std::string& app_name);

// Puts the request's "path" into the front tab of "current_browser"
// (Safari without one). Nothing happens without a text "path". An error
// "failed to run osascript" when the script cannot be started; a script that
// fails writes "OPEN_BOOKMARK_ERR_B status: Some(CODE)" (or "None" after a
// signal) to standard output.
sorvane::Result<void> set_active_tab_url(const BrowserControl& control, const nlohmann::json& request);

// The application name of the desktop's default browser: its desktop id
// ("firefox-esr.desktop", "org.mozilla.firefox.desktop") without ".desktop",
// looked up among this desktop's browser names (browser_names.h); none when
// the query cannot run, fails, prints nothing or names another program.
std::optional<std::string> default_browser_app_name(const BrowserControl& control);

// The desktop's default browser's key; none when there is no known one.
std::optional<std::string> default_browser_key(const BrowserControl& control);

// Opens the request's address in "current_browser" (the default browser
// without one; without either the desktop's opener opens it), selecting an open tab that already shows it (or, for a
// superlink, one whose address begins with its prefix, which then gets the
// superlink's address), else opening it; then brings the browser to the
// front. Addresses and prefixes are compared without trailing "/" and
// without "www." after the scheme.
//
// A browser read from its files cannot have a tab selected from outside: a
// tab that already shows the address has its window brought forward (the
// window manager's activation); anything else (no such tab, a tab that
// would need the new address, tabs that cannot be read) opens the address
// in the browser, which shows it in a new tab.
void open_url_matching_tab(const BrowserControl& control, const nlohmann::json& request);

// The opener of a bookmark in the browser the user picked: Firefox and Zen
// take no scripts and get the address when they are opened; others get it
// in the front tab (`in_current_tab`) or through open_url_matching_tab.
void open_in_current_browser(const BrowserControl& control, const std::string& browser_key, nlohmann::json request,
                             const std::string& address, bool in_current_tab);

struct BrowserCommandContext {
  // Where the commands run and answer (default: the blocking pool).
  std::function<void(std::function<void()>)> spawn = {};
  // Default: program_browser_control().
  std::optional<BrowserControl> control = {};
};

// Binds the two permission commands. With a browser state, a browser it
// reads is granted when its tabs can be read (a profile found), and the
// request answers the reason otherwise ("No Firefox profile found", "Safari's
// tabs cannot be read on this system"). The probe sets the browser's enabled
// boolean in `settings` in memory only (no file is written, no re-index).
void bind_browser_commands(commands::CommandRegistry& registry, application_settings::SettingsCell& settings,
                           BrowserCommandContext context = {});

}  // namespace integrations
