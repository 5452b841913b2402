/*
 * Holds one constant table of browsers and answers questions about it by scanning the rows from
 * the top. Lookups by key go through find_browser and take their answer from the row it returns.
 * Lookups by application name try the rows as well as the desktop's own names from
 * browser_names.h, and the order of the two differs between functions because a row and a desktop
 * name can give different answers. Canary and SigmaOS have no row, so the functions that know them
 * name them separately.
 */
#include "integrations/browsers.h"

#include <array>

#include "integrations/browser_names.h"

namespace integrations {
namespace {

constexpr auto SafariPropertyList = BookmarkSource::SafariPropertyList;
constexpr auto ChromiumJson = BookmarkSource::ChromiumJson;
constexpr auto PlacesDatabase = BookmarkSource::PlacesDatabase;
// Both enumerations have a None, so each gets its own alias here; the rows would be ambiguous to
// read otherwise.
constexpr auto NoBookmarks = BookmarkSource::None;
constexpr auto CurrentTab = FrontTabReading::CurrentTab;
constexpr auto ActiveTab = FrontTabReading::ActiveTab;
constexpr auto NoFrontTab = FrontTabReading::None;

using S = application_settings::ApplicationSettings;

// Rows are filled by position and must follow the field order of SupportedBrowser. The size is
// written out: a row too many fails to compile, but a row too few leaves an empty one at the end,
// which find_browser would return for an empty key.
constexpr std::array<SupportedBrowser, 11> kBrowsers = {{
    {"safari", "Safari", "com.apple.Safari", "com.apple.safari", SafariPropertyList, "", CurrentTab, "safari",
     &S::safari, true},
    {"chrome", "Google Chrome", "com.google.Chrome", "com.google.chrome", ChromiumJson, "Google/Chrome", ActiveTab,
     "chrome", &S::chrome, true},
    {"brave", "Brave Browser", "com.brave.Browser", "com.brave.browser", ChromiumJson, "BraveSoftware/Brave-Browser",
     ActiveTab, "brave", &S::brave, true},
    {"firefox", "Firefox", std::nullopt, "org.mozilla.firefox", PlacesDatabase, "Firefox/Profiles", NoFrontTab,
     "firefox", &S::firefox, false},
    {"edge", "Microsoft Edge", "com.microsoft.Edge", "com.microsoft.edgemac", ChromiumJson, "Microsoft Edge", ActiveTab,
     "edge", &S::edge, true},
    {"vivaldi", "Vivaldi", "com.vivaldi.Vivaldi", "com.vivaldi.vivaldi", ChromiumJson, "Vivaldi", ActiveTab, "vivaldi",
     &S::vivaldi, true},
    {"zen", "Zen Browser", std::nullopt, "app.zen-browser.zen", PlacesDatabase, "zen/Profiles", NoFrontTab,
     std::nullopt, &S::zen, false},
    {"orion", "Orion", "com.kagi.kagimacOS", "com.kagi.kagimacos", NoBookmarks, "", CurrentTab, std::nullopt, &S::orion,
     true},
    {"helium", "Helium", "net.imput.helium", "net.imput.helium", ChromiumJson, "net.imput.helium", ActiveTab,
     std::nullopt, &S::helium, true},
    {"arc", "Arc", std::nullopt, "company.thebrowser.browser", NoBookmarks, "", ActiveTab, std::nullopt, nullptr, true},
    {"opera", "Opera", "com.operasoftware.Opera", "com.operasoftware.opera", ChromiumJson, "com.operasoftware.Opera",
     NoFrontTab, "opera", &S::opera, false},
}};

// The two applications known only by name.
constexpr std::string_view kCanary = "Google Chrome Canary";
constexpr std::string_view kCanaryHandler = "com.google.chrome.canary";
constexpr std::string_view kSigmaOs = "SigmaOS";
constexpr std::string_view kSigmaOsHandler = "com.sigmaos.sigmaos.macos";

}  // namespace

std::span<const SupportedBrowser> supported_browsers() { return kBrowsers; }

// The pointer leads into the constant table, so it stays valid for the whole run and callers must
// not free it.
const SupportedBrowser* find_browser(std::string_view key) {
  for (const auto& b : kBrowsers)
    if (b.key == key) return &b;
  return nullptr;
}

std::optional<std::string> browser_app_name(std::string_view key) {
  if (const auto* b = find_browser(key)) return std::string(b->app_name);
  // Reached only when the text is no key. Canary has no row, so this list is the one place its
  // lower-case name is found.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLongForms = {{
      {"brave browser", "Brave Browser"},
      {"google chrome", "Google Chrome"},
      {"microsoft edge", "Microsoft Edge"},
      {"google chrome canary", kCanary},
  }};
  for (const auto& [lower, name] : kLongForms)
    if (lower == key) return std::string(name);
  return std::nullopt;
}

std::optional<std::string> browser_key_from_app_name(std::string_view app_name) {
  for (const auto& b : kBrowsers)
    if (b.app_name == app_name) return std::string(b.key);
  // This desktop's names of the browsers whose tabs are read from their files.
  return browser_key_of(app_name);
}

std::optional<std::string> cookie_browser_key(std::string_view key) {
  // Two cases end in none: an unknown key, and a row without a cookie key such as zen.
  if (const auto* b = find_browser(key); b && b->cookie_key) return std::string(*b->cookie_key);
  return std::nullopt;
}

std::map<std::string, std::string> browser_bundle_names() {
  std::map<std::string, std::string> names;
  for (const auto& b : kBrowsers) names.emplace(b.handler_id, b.app_name);
  names.emplace(kCanaryHandler, kCanary);
  names.emplace(kSigmaOsHandler, kSigmaOs);
  return names;
}

bool browser_app_names(std::string_view app_name) {
  // Canary has neither a row nor a key, so without this test its name would end at false.
  if (app_name == kCanary) return true;
  // Firefox and the Chromium family by any of this desktop's names: their
  // front tab is read from their files.
  if (auto key = browser_key_of(app_name); key && reads_browser_state(*key)) return true;
  for (const auto& b : kBrowsers)
    if (b.app_name == app_name) return b.front_tab != FrontTabReading::None;
  return false;
}

}  // namespace integrations
