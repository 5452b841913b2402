/*
 * Pins the exact text the script builders return, without running any script. A table of cases
 * covers the wording for the different browsers, and the other tests cover which names have a
 * front-tab script, the escaping of addresses and the probe. Whole strings are compared, so a
 * changed space or line break in a builder needs the same change here.
 */
#include "integrations/browser_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace integrations {
namespace {

TEST(BrowserScripts, EachTemplateInItsSafariOrionAndOtherForm) {
  struct Case {
    std::string script;
    std::string expected;
  };
  // The scripts are built while this array is initialised, before anything is compared. The
  // read_front_tab_script results are dereferenced unchecked, so only names that have such a
  // script may stand in those rows.
  const Case cases[] = {
      {*read_front_tab_script("Safari"), R"(tell application "Safari" to get URL of current tab of front window)"},
      {*read_front_tab_script("Orion"), R"(tell application "Orion" to get URL of current tab of front window)"},
      {*read_front_tab_script("Google Chrome Canary"),
       R"(tell application "Google Chrome Canary" to get URL of active tab of front window)"},
      {*read_front_tab_script("Arc"), R"(tell application "Arc" to get URL of active tab of front window)"},

      // Set front tab: the forms are chosen by the exact name.
      {set_front_tab_script("Safari", "https://a.example/"),
       R"(tell application "Safari" to set the URL of the current tab of the front window to "https://a.example/")"},
      {set_front_tab_script("Orion", "x"),
       R"(tell application "Orion" to set the URL of the current tab of the front window to "x")"},
      {set_front_tab_script("safari", "x"),
       R"(tell application "safari" to set the URL of the active tab of front window to "x")"},
      {set_front_tab_script("Vivaldi", "x"),
       R"(tell application "Vivaldi" to set the URL of the active tab of front window to "x")"},

      // List, select, select-and-set: chosen ignoring case, written "Safari" / "Orion".
      {list_tabs_script("safari"), R"(tell application "Safari" to get URL of every tab of front window)"},
      {list_tabs_script("ORION"), R"(tell application "Orion" to get URL of every tab of front window)"},
      {list_tabs_script("Google Chrome"), R"(tell application "Google Chrome" to get URL of every tab of window 1)"},
      {select_tab_script("Safari", 2), R"(tell application "Safari" to tell front window to set current tab to tab 2)"},
      {select_tab_script("orion", 12), R"(tell application "Orion" to tell front window to set current tab to tab 12)"},
      {select_tab_script("Brave Browser", 3),
       R"(tell application "Brave Browser" to set active tab index of window 1 to 3)"},
      {select_tab_and_set_script("sAfArI", 3, "https://b.example"),
       "tell application \"Safari\"\ntell front window to set current tab to tab 3\n"
       "set URL of current tab to \"https://b.example\"\nend tell"},
      {select_tab_and_set_script("Orion", 1, "u"),
       "tell application \"Orion\"\ntell front window to set current tab to tab 1\nset URL of current tab to "
       "\"u\"\nend tell"},
      {select_tab_and_set_script("Helium", 3, "https://b.example"),
       "tell application \"Helium\"\nset active tab index of window 1 to 3\n"
       "set URL of active tab of window 1 to \"https://b.example\"\nend tell"},

      // Shift on a superlink: the one "active tab" form, Safari too.
      {set_active_tab_script("Safari", "https://d.example/?q=\"x\""),
       R"(tell application "Safari" to set URL of active tab of front window to "https://d.example/?q=\"x\"")"},
      {open_address_script("Safari", "https://c.example"),
       R"(tell application "Safari" to open location "https://c.example")"},
      {request_permission_script("com.brave.Browser"), R"(tell application id "com.brave.Browser" to activate)"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong case; the printed script
  // text tells which one it was.
  for (const auto& c : cases) EXPECT_EQ(c.script, c.expected);
}

TEST(BrowserScripts, FrontTabScriptsExistForTheNineNamesOnly) {
  int count = 0;
  for (const char* name : {"Safari", "Orion", "Brave Browser", "Google Chrome", "Google Chrome Canary",
                           "Microsoft Edge", "Vivaldi", "Helium", "Arc"}) {
    // has_value adds 0 or 1, so the total shows that a name lost its script but not which one.
    count += read_front_tab_script(name).has_value();
  }
  EXPECT_EQ(count, 9);
  // "safari" is here because this builder matches the exact spelling, unlike the list and select
  // builders, which accept any letter case.
  for (const char* name : {"Firefox", "Opera", "Zen Browser", "safari", "SigmaOS", ""}) {
    EXPECT_FALSE(read_front_tab_script(name).has_value()) << name;
  }
}

TEST(BrowserScripts, AnAddressWithQuotesAndBackslashesStaysOneString) {
  EXPECT_EQ(applescript_string(R"(a"b\c)"), R"(a\"b\\c)");
  // The input is two characters, a backslash and a quote, and the result is four. Were only the
  // quote escaped, the result would be two backslashes and a quote, which AppleScript reads as one
  // backslash and the end of the string.
  EXPECT_EQ(applescript_string(R"(\")"), R"(\\\")");
  EXPECT_EQ(applescript_string("plain"), "plain");
  // A quote that would end the string and start a command is carried inside it.
  EXPECT_EQ(open_address_script("Arc", R"(https://x.example/?q=" & do shell script "id)"),
            R"(tell application "Arc" to open location "https://x.example/?q=\" & do shell script \"id")");
  // The address ends in a backslash and a quote. The expected text therefore ends in three
  // backslashes and a quote, followed by the quote that closes the AppleScript string.
  EXPECT_EQ(set_front_tab_script("Safari", R"(C:\dir\")"),
            R"(tell application "Safari" to set the URL of the current tab of the front window to "C:\\dir\\\"")");
}

TEST(BrowserScripts, TheProbeHasItsNineLines) {
  // The indentation and the AppleScript comment are part of the expected text, and no line break
  // follows "end tell". "Firefox" has no front-tab script, yet probe_script builds a text for it,
  // since it does not check the name.
  EXPECT_EQ(probe_script("Firefox"),
            "tell application \"Firefox\"\n"
            "            try\n"
            "                -- Quick check without showing permission dialog\n"
            "                set windowCount to count of windows\n"
            "                return \"true\"\n"
            "            on error\n"
            "                return \"false\"\n"
            "            end try\n"
            "        end tell");
}

}  // namespace
}  // namespace integrations
