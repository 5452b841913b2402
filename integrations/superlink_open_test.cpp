/*
 * Runs open_superlink and open_bookmark against fake programs and a fake opener, and compares the
 * scripts run and the opener calls made, in order, with what a table row expects. A row sets up
 * its own fakes, makes the call, then reads the records. A recording filler takes the place of the
 * realms' templates and so also shows whether a template was filled at all. The last test covers
 * json_object_to_string_map, through which open_superlink reads the typed values.
 */
#include "integrations/superlink_open.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "integrations/bookmark_open.h"
#include "integrations/browser_programs_test_support.h"
#include "integrations/request_members.h"
#include "platform/fake_app_opener.h"

namespace integrations {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Printed by the fake xdg-settings; rows that fall back on the default browser expect it to
// resolve to "Google Chrome".
constexpr const char* kChrome = "google-chrome.desktop";

// A template filler standing in for the real one: "{name}" becomes the
// typed value; every fill is recorded.
struct RecordingFiller {
  std::vector<SuperlinkTemplateFill> fills;
  std::string operator()(const SuperlinkTemplateFill& fill) {
    fills.push_back(fill);
    std::string address = fill.template_text;
    for (const auto& [name, value] : fill.values) {
      const std::string slot = "{" + name + "}";
      for (auto at = address.find(slot); at != std::string::npos; at = address.find(slot)) {
        address.replace(at, slot.size(), value);
      }
    }
    return address;
  }
};

// One parameter "q" in a search template.
json search_superlink(json changes) {
  json item = {
      {"kind", "Superlink"},
      {"url", "https://s.example/?q={q}"},
      {"preformatted_url", "https://s.example/?q={q}"},
      {"superlink_params", json::array({{{"id", 0},
                                         {"true_position", 1},
                                         {"position", 1},
                                         {"name", "q"},
                                         {"default_value", nullptr},
                                         {"required", 1}}})},
      {"superlink_param_data", {{"q", "cats"}}},
  };
  // Swaps whole top-level members: an empty "superlink_param_data" drops q instead of merging with
  // it. A call with {} passes null, on which update would throw, hence the check.
  if (changes.is_object()) item.update(changes);
  return item;
}

// A null url takes the matchlink path; rows that set it to "" show that an empty text does the
// same.
json matchlink(json changes) {
  json item = {{"kind", "Superlink"}, {"url", nullptr}, {"match_upto_url", "https://mail.example/"}};
  if (changes.is_object()) item.update(changes);
  return item;
}

// The control is built without a browser state, so matchlinks skip open_read_matchlink. They use
// the tab scripts, or open_path for a browser without a front-tab script, such as Firefox.
TEST(OpenSuperlink, TheItemDecidesTheProgramsAndTheirArguments) {
  struct Case {
    std::string what;
    json item;
    std::optional<std::string> default_browser;  // the desktop id xdg-settings prints
    std::string tabs;
    Strings scripts;  // osascript's script texts, in order
    Strings opened;   // the AppOpener's calls, in order
    std::string out;
    // Whether the filler ran: false for matchlinks, for a fallback used in place of the template
    // and for the in-app browser item.
    bool filled = true;
    // False leaves osascript uninstalled, so listing the tabs fails and the matchlink returns
    // before opening its pattern or bringing the browser forward.
    bool osascript = true;
  };
  const Case cases[] = {
      {"use_vantrel 1", search_superlink({{"use_vantrel", 1}}), kChrome, "", {}, {}, "", false},
      {"a Firefox matchlink: tabs cannot be read",
       matchlink({{"default_app", "Firefox"}}),
       kChrome,
       "",
       {},
       {"path https://mail.example/"},
       "browser_app: Firefox\n",
       false},
      {"a matchlink prefix of the second tab",
       matchlink({{"default_app", "Google Chrome"}}),
       std::nullopt,
       "https://a.example/, https://mail.example/inbox\n",
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to set active tab index of window 1 to 2)"},
       {"named Google Chrome"},
       "browser_app: Google Chrome\n",
       false},
      {"two tabs begin with the pattern: the first",
       matchlink({{"url", ""}}),
       kChrome,
       "https://mail.example/1, https://mail.example/2",
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to set active tab index of window 1 to 1)"},
       {"named Google Chrome"},
       "browser_app: Google Chrome\n",
       false},
      {"a matchlink without a default browser: the desktop opens the pattern",
       matchlink({{"url", ""}}),
       std::nullopt,
       "",
       {},
       {"path https://mail.example/"},
       "browser_app: \n",
       false},
      {"no tab matches: the pattern opens",
       matchlink({{"default_app", "Vivaldi"}}),
       std::nullopt,
       "https://a.example/\n",
       {R"(tell application "Vivaldi" to get URL of every tab of window 1)",
        R"(tell application "Vivaldi" to open location "https://mail.example/")"},
       {"named Vivaldi"},
       "browser_app: Vivaldi\n",
       false},
      {"a matchlink without osascript opens nothing",
       matchlink({{"default_app", "Vivaldi"}}),
       std::nullopt,
       "",
       {},
       {},
       "browser_app: Vivaldi\n",
       false,
       false},
      {"no typed value: the fallback, no filling",
       search_superlink({{"superlink_param_data", json::object()}, {"fallback_uri", "https://fallback.example/"}}),
       kChrome,
       "",
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to open location "https://fallback.example/")"},
       {"named Google Chrome"},
       "",
       false},
      {"blank values are values: the template is filled",
       search_superlink({{"superlink_param_data", {{"q", "  "}}},
                         {"fallback_uri", "https://fallback.example/"},
                         {"default_app", "Firefox"}}),
       kChrome,
       "",
       {},
       {"named Firefox https://s.example/?q=  "},
       ""},
      {"Google Chrome named: no tab matching",
       search_superlink({{"default_app", "Google Chrome"}}),
       kChrome,
       "",
       {},
       {"named Google Chrome https://s.example/?q=cats"},
       ""},
      {"default browser Chrome: its tabs",
       search_superlink({}),
       kChrome,
       "https://s.example/?q=cats\n",
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to set active tab index of window 1 to 1)"},
       {"named Google Chrome"},
       ""},
      {"a default browser outside the table",
       search_superlink({}),
       "org.example.Viewer.desktop",
       "",
       {},
       {"path https://s.example/?q=cats"},
       ""},
      {"no default browser at all", search_superlink({}), std::nullopt, "", {}, {"path https://s.example/?q=cats"}, ""},
      {"an application's own scheme",
       search_superlink({{"url", "slack://open?team={q}"}, {"preformatted_url", "slack://open?team={q}"}}),
       kChrome,
       "",
       {},
       {"path slack://open?team=cats"},
       ""},
      {"a file-path fallback ignores the application",
       search_superlink({{"superlink_param_data", json::object()},
                         {"fallback_uri", "/home/u/notes.txt"},
                         {"default_app", "TextEdit"}}),
       kChrome,
       "",
       {},
       {"path /home/u/notes.txt"},
       "",
       false},
      {"Shift without parameters: the item's url into the front tab",
       search_superlink({{"url", "https://s.example/home"},
                         {"preformatted_url", "https://s.example/home/"},
                         {"superlink_params", json::array()},
                         {"shiftKeyHeld", true}}),
       kChrome,
       "",
       {R"(tell application "Google Chrome" to set URL of active tab of front window to "https://s.example/home")"},
       {},
       ""},
      {"Shift with parameters: the filled address",
       search_superlink({{"shiftKeyHeld", true}}),
       kChrome,
       "",
       {R"(tell application "Google Chrome" to set URL of active tab of front window to "https://s.example/?q=cats")"},
       {},
       ""},
      {"Shift as a text is no Shift",
       search_superlink({{"shiftKeyHeld", "true"}}),
       kChrome,
       "",
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to open location "https://s.example/?q=cats")"},
       {"named Google Chrome"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePrograms programs;
    if (c.osascript) programs.install_osascript();
    // No id becomes an empty print, which counts as having no default browser.
    programs.install_xdg_settings(c.default_browser.value_or(""));
    programs.write("tabs", c.tabs);
    auto scripting = programs.scripting();
    platform::FakeAppOpener opener;
    RecordingFiller filler;
    std::ostringstream out, err;
    // The filler is captured by reference because std::function keeps its own copy of a callable,
    // and fills recorded in a copy would be missing from the check below.
    open_superlink({{*scripting, opener}, [&filler](const SuperlinkTemplateFill& f) { return filler(f); }, &out, &err},
                   c.item);
    EXPECT_EQ(programs.scripts(), c.scripts);
    EXPECT_EQ(opener.calls(), c.opened);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(!filler.fills.empty(), c.filled);
    // The expected line names no cause, since open_matchlink does not print the error of a failed
    // list script.
    EXPECT_EQ(err.str(), c.osascript ? "" : "MATCHLINK_ERR_A: Failed to read tab data\n");
  }
}

// A blank but non-empty q counts as a typed value, so the template is filled although a fallback
// exists, and the fallback is still handed to the filler.
TEST(OpenSuperlink, TheFillerGetsTheTemplateTheTextValuesAndTheFallback) {
  FakePrograms programs;
  programs.install_xdg_settings("");
  auto scripting = programs.scripting();
  platform::FakeAppOpener opener;
  RecordingFiller filler;
  // "page" is a number and has to drop out of the values; the parameters mix an array and a text
  // to show that open_superlink passes the elements on unread.
  const json item =
      search_superlink({{"superlink_param_data", {{"q", "  "}, {"page", 2}}},
                        {"fallback_uri", "https://fallback.example/"},
                        {"superlink_params", json::array({json::array({0, 1, 1, "q", nullptr, 1}), "bad"})}});
  open_superlink({{*scripting, opener}, [&filler](const SuperlinkTemplateFill& f) { return filler(f); }}, item);
  // Ends the test when nothing was filled, as fills[0] would then be out of range.
  ASSERT_EQ(filler.fills.size(), 1u);
  const auto& fill = filler.fills[0];
  EXPECT_EQ(fill.template_text, "https://s.example/?q={q}");
  EXPECT_EQ(fill.params, item["superlink_params"]);  // read by the filler, which skips "bad"
  EXPECT_EQ(fill.values, (std::map<std::string, std::string>{{"q", "  "}}));
  EXPECT_EQ(fill.fallback, "https://fallback.example/");
}

// Pins the precedence: a text current_browser outranks source_browser, a null one counts as
// absent, and a Firefox source is opened by name even with Shift held.
TEST(OpenBookmark, TheSourceTheCurrentBrowserAndShiftPickTheOpener) {
  struct Case {
    std::string what;
    json request;
    Strings scripts;
    Strings opened;
  };
  const std::string path = "https://b.example/";
  // The default browser is Chrome throughout, yet a Chrome source with a boolean Shift targets
  // Safari's front tab; the text "true" is no Shift and leads to the default browser's tabs.
  const Case cases[] = {
      {"Firefox, Shift held",
       {{"path", path}, {"source_browser", "firefox"}, {"shiftKeyHeld", true}, {"current_browser", nullptr}},
       {},
       {"named Firefox " + path}},
      {"Zen", {{"path", path}, {"source_browser", "zen"}}, {}, {"named Zen Browser " + path}},
      {"a text current_browser wins over Firefox",
       {{"path", path}, {"source_browser", "firefox"}, {"current_browser", "chrome"}},
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to open location "https://b.example/")"},
       {"named Google Chrome"}},
      {"current_browser firefox",
       {{"path", path}, {"source_browser", "chrome"}, {"current_browser", "firefox"}},
       {},
       {"named Firefox " + path}},
      {"Shift: Safari's front tab",
       {{"path", path}, {"source_browser", "chrome"}, {"shiftKeyHeld", true}},
       {R"(tell application "Safari" to set the URL of the current tab of the front window to "https://b.example/")"},
       {}},
      {"Shift as a text: matching tabs of the default browser",
       {{"path", path}, {"source_browser", "chrome"}, {"shiftKeyHeld", "true"}},
       {R"(tell application "Google Chrome" to get URL of every tab of window 1)",
        R"(tell application "Google Chrome" to open location "https://b.example/")"},
       {"named Google Chrome"}},
      {"no path", {{"source_browser", "firefox"}}, {}, {}},
      {"a path that is no text", {{"path", 5}, {"source_browser", "firefox"}}, {}, {}},
      {"no object", json::array({"https://b.example/"}), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePrograms programs;
    programs.install_osascript();
    programs.install_xdg_settings(kChrome);
    auto scripting = programs.scripting();
    platform::FakeAppOpener opener;
    int spawned = 0;
    // The spawn function given here runs the task at once instead of on a pool, so the records are
    // complete when the checks read them.
    open_bookmark({{*scripting, opener},
                   [&spawned](std::function<void()> task) {
                     ++spawned;
                     task();
                   }},
                  c.request);
    EXPECT_EQ(programs.scripts(), c.scripts);
    EXPECT_EQ(opener.calls(), c.opened);
    // A request without a text path must be dropped before anything is spawned, not inside the
    // task.
    EXPECT_EQ(spawned, c.scripts.empty() && c.opened.empty() ? 0 : 1);
  }
}

TEST(JsonObjectToStringMap, KeepsTheTextMembersOnly) {
  // The number and the null are left out while the empty text stays: the type decides, not the
  // content.
  EXPECT_EQ(json_object_to_string_map(json{{"a", "1"}, {"b", 2}, {"c", nullptr}, {"d", ""}}),
            (std::map<std::string, std::string>{{"a", "1"}, {"d", ""}}));
  // An array or a bare text has no members, so the result is an empty map rather than an
  // exception.
  EXPECT_TRUE(json_object_to_string_map(json::array({"a"})).empty());
  EXPECT_TRUE(json_object_to_string_map(json("a")).empty());
}

}  // namespace
}  // namespace integrations
