/*
 * Pins the browser lookups to literal expected values. One list of texts is run through four
 * lookups at once, so that a text one of them accepts and another refuses is seen side by side.
 * The remaining tests check the identifier map and the order and selected fields of the table.
 */
#include "integrations/browsers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace integrations {
namespace {

using Text = std::optional<std::string>;

TEST(BrowserLookups, NamesKeysAndCookieKeys) {
  // An empty optional is an expectation too: that lookup must find nothing for the text.
  struct Case {
    std::string text;
    Text app_name;   // browser_app_name(text)
    Text key;        // browser_key_from_app_name(text)
    Text cookie;     // cookie_browser_key(text)
    bool front_tab;  // browser_app_names(text)
  };
  // "safari" and "Safari" show the split between keys and names: the first yields only a name and
  // a cookie key, the second only a key and a front tab. "firefox" passes all four lookups because
  // it is both a key and a name the desktop uses.
  const Case cases[] = {
      {"safari", "Safari", std::nullopt, "safari", false},
      {"Safari", std::nullopt, "safari", std::nullopt, true},
      // This desktop's names of the browsers read from their files (desktop
      // entry Names, window classes) are known in any letter case.
      {"google chrome", "Google Chrome", "chrome", std::nullopt, true},
      {"Google Chrome", std::nullopt, "chrome", std::nullopt, true},
      {"google chrome canary", "Google Chrome Canary", std::nullopt, std::nullopt, false},
      {"Google Chrome Canary", std::nullopt, std::nullopt, std::nullopt, true},
      {"brave browser", "Brave Browser", "brave", std::nullopt, true},
      {"microsoft edge", "Microsoft Edge", "edge", std::nullopt, true},
      {"Microsoft Edge", std::nullopt, "edge", std::nullopt, true},
      {"arc", "Arc", std::nullopt, std::nullopt, false},
      {"Arc", std::nullopt, "arc", std::nullopt, true},
      {"Zen Browser", std::nullopt, "zen", std::nullopt, false},
      {"zen", "Zen Browser", std::nullopt, std::nullopt, false},
      {"helium", "Helium", std::nullopt, std::nullopt, false},
      {"Helium", std::nullopt, "helium", std::nullopt, true},
      {"orion", "Orion", std::nullopt, std::nullopt, false},
      {"Orion", std::nullopt, "orion", std::nullopt, true},
      {"firefox", "Firefox", "firefox", "firefox", true},
      {"Firefox", std::nullopt, "firefox", std::nullopt, true},
      {"Firefox ESR", std::nullopt, "firefox", std::nullopt, true},
      {"Chromium", std::nullopt, "chromium", std::nullopt, true},
      {"Opera", std::nullopt, "opera", std::nullopt, false},
      {"edge", "Microsoft Edge", std::nullopt, "edge", false},
      {"SigmaOS", std::nullopt, std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, std::nullopt, false},
  };
  // EXPECT lets the loop go on after a failure, so the text is streamed out to tell which case
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(browser_app_name(c.text), c.app_name) << c.text;
    EXPECT_EQ(browser_key_from_app_name(c.text), c.key) << c.text;
    EXPECT_EQ(cookie_browser_key(c.text), c.cookie) << c.text;
    EXPECT_EQ(browser_app_names(c.text), c.front_tab) << c.text;
  }
  // Completes the seven cookie keys; the list above already covers safari, firefox and edge.
  for (const char* key : {"chrome", "brave", "opera", "vivaldi"}) EXPECT_EQ(cookie_browser_key(key), key);
}

TEST(BrowserLookups, HandlerIdentifiersNameThirteenApplications) {
  const auto names = browser_bundle_names();
  // Eleven rows plus Canary and SigmaOS. Since emplace drops a repeated identifier, two rows
  // sharing one would show up here as a smaller count.
  EXPECT_EQ(names.size(), 13u);
  EXPECT_EQ(names.at("com.vivaldi.vivaldi"), "Vivaldi");
  EXPECT_EQ(names.at("com.operasoftware.opera"), "Opera");
  EXPECT_EQ(names.at("com.microsoft.edgemac"), "Microsoft Edge");
  EXPECT_EQ(names.at("com.google.chrome.canary"), "Google Chrome Canary");
  EXPECT_EQ(names.at("com.sigmaos.sigmaos.macos"), "SigmaOS");
  // The mixed-case scripting identifier must not be a key of the map, which holds the lower-case
  // handler identifiers.
  EXPECT_FALSE(names.count("com.vivaldi.Vivaldi"));
}

TEST(BrowserLookups, TheTableKeepsTheSettingsPageOrder) {
  std::string keys;
  for (const auto& b : supported_browsers()) keys += std::string(b.key) + " ";
  // Each key is followed by a space, the last one included, so the expected text ends in a space.
  // An added, missing or moved row changes the text.
  EXPECT_EQ(keys, "safari chrome brave firefox edge vivaldi zen orion helium arc opera ");
  // Arc has a null member pointer, so code reading a browser's setting has to test it before use.
  EXPECT_EQ(find_browser("arc")->enabled_setting, nullptr);
  EXPECT_EQ(find_browser("zen")->enabled_setting, &application_settings::ApplicationSettings::zen);
  EXPECT_FALSE(find_browser("firefox")->scripting_id.has_value());
  EXPECT_EQ(find_browser("brave")->bookmark_folder, "BraveSoftware/Brave-Browser");
}

}  // namespace
}  // namespace integrations
