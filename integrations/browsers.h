#pragma once
// The outside web browsers the launcher works with, and the lookups over
// their table. Every browser is known by a short lower-case key (what the
// settings, the item documents and the pages use) and by its application
// name (what scripts address and what an application is opened by).
//
// All lookups compare byte for byte (letter case matters); they are pure
// functions over constant tables.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "application_settings/application_settings.h"

namespace integrations {

enum class BookmarkSource { SafariPropertyList, ChromiumJson, PlacesDatabase, None };

// How the front tab's address is read: the "current tab" script (Safari,
// Orion), the "active tab" script, or not at all.
enum class FrontTabReading { CurrentTab, ActiveTab, None };

struct SupportedBrowser {
  std::string_view key;
  std::string_view app_name;
  // The bundle identifier that raises the Automation prompt.
  std::optional<std::string_view> scripting_id;
  // The lower-case identifier under which the system lists the browser as
  // the handler of web addresses.
  std::string_view handler_id;
  BookmarkSource bookmark_source;
  // Where the bookmarks live below the application-support folder: the
  // vendor folder of a Chromium-family browser, the profiles folder of a
  // places browser; empty otherwise.
  std::string_view bookmark_folder;
  FrontTabReading front_tab;
  // The key the media downloader reads the browser's cookies under.
  std::optional<std::string_view> cookie_key;
  // The settings boolean that switches the browser on; none for Arc.
  bool application_settings::ApplicationSettings::*enabled_setting;
  bool superlink_compatible;
};

// The eleven rows, in the order the settings page lists them.
std::span<const SupportedBrowser> supported_browsers();

// The row of a key; none for anything else.
const SupportedBrowser* find_browser(std::string_view key);

// The application name of a key, or of one of the lower-case long names
// "brave browser", "google chrome", "microsoft edge", "google chrome canary";
// none for anything else ("Safari" included: keys are lower case).
std::optional<std::string> browser_app_name(std::string_view key);

// The key of the row whose application name equals `app_name` exactly, else
// the key of a browser this desktop names so (browser_names.h: "Firefox ESR",
// "chromium"); none for "Google Chrome Canary", "SigmaOS" and anything else.
std::optional<std::string> browser_key_from_app_name(std::string_view app_name);

// The same key for the browsers whose cookies the media downloader reads
// (edge, brave, opera, chrome, safari, firefox, vivaldi); none otherwise.
std::optional<std::string> cookie_browser_key(std::string_view key);

// Handler identifier -> application name: the eleven rows plus Google Chrome
// Canary and SigmaOS. Callers look up a lower-cased identifier.
std::map<std::string, std::string> browser_bundle_names();

// Whether the front tab's address of the application so named can be read:
// the nine applications with a front-tab script, and Firefox and the Chromium
// family by any of this desktop's names (read from their files).
bool browser_app_names(std::string_view app_name);

}  // namespace integrations
