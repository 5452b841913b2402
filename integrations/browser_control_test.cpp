/*
 * Runs the browser functions against fake programs and openers and compares the scripts, opener
 * calls and console text they leave behind. Fixture supplies a fake osascript and xdg-settings,
 * and the files a test writes steer what they print and how they end. Commands binds the two
 * permission commands and runs them inline, so an answer is there as soon as dispatch returns. The
 * last test instead installs the integrations as the program does, so some of its answers depend
 * on the browser profiles of the machine and are checked loosely.
 */
#include "integrations/browser_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/browser_programs_test_support.h"
#include "integrations/integrations.h"
#include "platform/fake_app_opener.h"
#include "platform/fake_browser_scripting.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using commands::testing::Answer;
using nlohmann::json;

// The members are built in this order: the scripting comes from the programs, and the control
// refers to the scripting and the opener. The control has no state, so the browsers in these tests
// are reached by scripts.
struct Fixture {
  FakePrograms programs;
  std::unique_ptr<platform::BrowserScripting> scripting = programs.scripting();
  platform::FakeAppOpener opener;
  BrowserControl control{*scripting, opener};
};

// Each case gives a request and the tabs the fake reports, and expects exactly two scripts, the
// tab list and one action, followed by a single opener call.
TEST(OpenUrlMatchingTab, SelectsSetsOrOpensThenBringsTheBrowserToTheFront) {
  struct Case {
    std::string what;
    json request;
    std::string tabs;
    std::string last_script;  // after the tab list
    std::string front;        // the application brought to the front
  };
  const Case cases[] = {
      {"differs only by www. and a trailing /",
       {{"current_browser", "chrome"}, {"path", "https://example.com"}},
       "https://www.example.com/, https://other.example/\n",
       R"(tell application "Google Chrome" to set active tab index of window 1 to 1)",
       "Google Chrome"},
      {"a superlink prefix of the third tab",
       {{"current_browser", "brave"},
        {"kind", "Superlink"},
        {"final_url", "https://docs.example/p/456"},
        {"match_upto_url", "https://docs.example/p/"},
        {"path", "https://unused.example/"}},
       "https://a.example/, https://b.example/, https://docs.example/p/123/edit\n",
       "tell application \"Brave Browser\"\nset active tab index of window 1 to 3\n"
       "set URL of active tab of window 1 to \"https://docs.example/p/456\"\nend tell",
       "Brave Browser"},
      {"a prefix written with www.",
       {{"current_browser", "safari"},
        {"kind", "Superlink"},
        {"final_url", "https://docs.example/p/9"},
        {"match_upto_url", "https://www.docs.example/p/"}},
       "https://docs.example/p/1\n",
       "tell application \"Safari\"\ntell front window to set current tab to tab 1\n"
       "set URL of current tab to \"https://docs.example/p/9\"\nend tell",
       "Safari"},
      {"a prefix tab that already shows the address",
       {{"current_browser", "vivaldi"},
        {"kind", "Superlink"},
        {"final_url", "https://docs.example/p/9"},
        {"match_upto_url", "https://docs.example/p"}},
       "https://a.example, https://docs.example/p/9\n",
       R"(tell application "Vivaldi" to set active tab index of window 1 to 2)",
       "Vivaldi"},
      {"no matching tab",
       {{"current_browser", "edge"}, {"path", R"(https://x.example/?q="a\b")"}},
       "https://a.example/, https://b.example/\n",
       R"(tell application "Microsoft Edge" to open location "https://x.example/?q=\"a\\b\"")",
       "Microsoft Edge"},
      {"an empty tab list",
       {{"current_browser", "orion"}, {"path", "https://x.example/"}},
       "",
       R"(tell application "Orion" to open location "https://x.example/")",
       "Orion"},
      {"an unknown key",
       {{"current_browser", "netscape"}, {"path", "https://x.example/"}},
       "https://x.example\n",
       R"(tell application "Safari" to tell front window to set current tab to tab 1)",
       "Safari"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.programs.install_osascript();
    f.programs.write("tabs", c.tabs);
    open_url_matching_tab(f.control, c.request);
    const auto scripts = f.programs.scripts();
    ASSERT_EQ(scripts.size(), 2u) << c.what;
    EXPECT_EQ(scripts[0].find("tell application \"" + c.front + "\" to get URL of every tab of "), 0u) << c.what;
    EXPECT_EQ(scripts[1], c.last_script) << c.what;
    // An entry without an address after the name shows that the browser was only brought to the
    // front.
    EXPECT_EQ(f.opener.calls(), std::vector<std::string>{"named " + c.front}) << c.what;
  }
}

TEST(OpenUrlMatchingTab, WithoutOsascriptItSaysSoAndStillBringsTheBrowserUp) {
  Fixture f;  // nothing installed
  ::testing::internal::CaptureStderr();
  open_url_matching_tab(f.control, {{"current_browser", "chrome"}, {"path", "https://x.example/"}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SWITCH_TAB_ERR: failed to list tabs for Google Chrome\n"), std::string::npos) << err;
  // The opener is still called, once and without an address, because that call stands outside the
  // branch on the listing.
  EXPECT_EQ(f.opener.calls(), std::vector<std::string>{"named Google Chrome"});
}

TEST(DefaultBrowserKey, ReadsTheDesktopIdOfTheDefaultWebBrowser) {
  struct Case {
    std::string what;
    std::optional<std::string> body;  // the fake xdg-settings; none: no such program
    std::optional<std::string> key;
    std::optional<std::string> name;
  };
  // Several desktop ids lead to one browser: "firefox-esr", "firefox", "org.mozilla.firefox" and
  // "firefox_firefox" all give the key "firefox". The failing query prints a known id but exits
  // with 2, which shows that a bad status rules out the text.
  const Case cases[] = {
      {"Debian's Firefox", "echo firefox-esr.desktop\n", "firefox", "Firefox"},
      {"Firefox", "echo firefox.desktop\n", "firefox", "Firefox"},
      {"Chromium", "echo chromium.desktop\n", "chromium", "Chromium"},
      {"Chrome", "echo google-chrome.desktop\n", "chrome", "Google Chrome"},
      {"Flatpak Firefox", "echo org.mozilla.firefox.desktop\n", "firefox", "Firefox"},
      {"snap Firefox", "echo firefox_firefox.desktop\n", "firefox", "Firefox"},
      {"Brave", "echo brave-browser.desktop\n", "brave", "Brave Browser"},
      {"another program", "echo org.example.Viewer.desktop\n", std::nullopt, std::nullopt},
      {"empty output", "", std::nullopt, std::nullopt},
      {"a failing query", "echo firefox.desktop\necho 'unknown desktop' >&2\nexit 2\n", std::nullopt, std::nullopt},
      {"no xdg-settings", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Filled only for the case without a program; declared before the control, which may refer to
    // it and must not outlive it.
    std::unique_ptr<platform::BrowserScripting> without;
    if (c.body) {
      f.programs.install_xdg_settings_body(*c.body);
    } else {
      // A PATH without the fakes: the system's own xdg-settings is not found either.
      without = platform::osascript_browser_scripting({{"PATH", "/nonexistent"}});
    }
    BrowserControl control{without ? *without : *f.scripting, f.opener};
    EXPECT_EQ(default_browser_key(control), c.key);
    EXPECT_EQ(default_browser_app_name(control), c.name);
    if (c.body) {
      // One line for each of the two calls above: the key lookup goes through the name lookup, yet
      // runs a single query.
      EXPECT_EQ(f.programs.xdg_settings_args(), "get default-web-browser\nget default-web-browser\n");
    }
  }
}

TEST(OpenUrlMatchingTab, WithoutCurrentBrowserTheDefaultBrowserElseTheDesktopsOpener) {
  {
    // Without "current_browser" the scripts address the default browser.
    Fixture f;
    f.programs.install_xdg_settings("vivaldi-stable.desktop");
    f.programs.install_osascript();
    open_url_matching_tab(f.control, {{"path", "https://x.example/"}});
    ASSERT_EQ(f.programs.scripts().size(), 2u);
    EXPECT_EQ(f.programs.scripts()[1], R"(tell application "Vivaldi" to open location "https://x.example/")");
    EXPECT_EQ(f.opener.calls(), std::vector<std::string>{"named Vivaldi"});
  }
  for (const std::string id : {"", "org.example.Viewer.desktop"}) {
    // No default browser: the desktop opens the address itself, no script runs.
    Fixture f;
    f.programs.install_xdg_settings(id);
    f.programs.install_osascript();
    open_url_matching_tab(f.control, {{"kind", "Superlink"}, {"final_url", "https://x.example/s"}});
    EXPECT_TRUE(f.programs.scripts().empty()) << id;
    // The address comes from "final_url", and the word "path" in the record marks open_path, where
    // "named" marks open_named.
    EXPECT_EQ(f.opener.calls(), std::vector<std::string>{"path https://x.example/s"}) << id;
  }
}

TEST(ActiveTabUrl, TheScriptsAnswerOrNoAddress) {
  Fixture f;
  f.programs.install_osascript();
  f.programs.write("front", "https://front.example/page\n");
  EXPECT_EQ(active_tab_url(f.control, "Helium"), "https://front.example/page");
  EXPECT_EQ(f.programs.scripts().back(), R"(tell application "Helium" to get URL of active tab of front window)");

  // Names without a front-tab script run nothing.
  EXPECT_EQ(active_tab_url(f.control, "Firefox"), std::nullopt);
  // Lower-case "safari" is a browser key, while this function takes application names.
  EXPECT_EQ(active_tab_url(f.control, "safari"), std::nullopt);
  EXPECT_EQ(f.programs.scripts().size(), 1u);

  f.programs.write("front", "");
  EXPECT_EQ(active_tab_url(f.control, "Safari"), std::nullopt);

  f.programs.write("front-error", "execution error: Safari got an error: Can't get window 1. (-1719)\n");
  f.programs.write("status", "1");
  ::testing::internal::CaptureStderr();
  // The prefix names Arc, from the argument; the Safari in the message is just the text the fake
  // was told to print.
  EXPECT_EQ(active_tab_url(f.control, "Arc"), std::nullopt);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "AppleScript error for Arc: execution error: Safari got an error: Can't get window 1. (-1719)\n"),
            std::string::npos);
}

// Counts what is sent as well as what is returned: the first four requests succeed, but only the
// two with a text "path" produce a script.
TEST(SetActiveTabUrl, PutsThePathIntoTheFrontTabAndReportsAFailedScript) {
  Fixture f;
  f.programs.install_osascript();
  ASSERT_TRUE(set_active_tab_url(f.control, {{"current_browser", "orion"}, {"path", R"(https://x.example/"q")"}}));
  // The number 7 is not a text, so the key counts as absent and Safari is used.
  ASSERT_TRUE(set_active_tab_url(f.control, {{"current_browser", 7}, {"path", "https://y.example/"}}));
  ASSERT_TRUE(set_active_tab_url(f.control, {{"current_browser", "chrome"}}));  // no path: nothing
  ASSERT_TRUE(set_active_tab_url(f.control, json::array()));
  EXPECT_EQ(
      f.programs.scripts(),
      (std::vector<std::string>{
          R"(tell application "Orion" to set the URL of the current tab of the front window to "https://x.example/\"q\"")",
          R"(tell application "Safari" to set the URL of the current tab of the front window to "https://y.example/")"}));

  // The fake now exits with 3. The call still succeeds, since the script did start, and the code
  // goes to standard output.
  f.programs.write("status", "3");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(set_active_tab_url(f.control, {{"current_browser", "brave"}, {"path", "https://y.example/"}}));
  // Makes the fake end by a signal, which leaves no exit code and so prints None, even with the
  // status file still in place.
  f.programs.write("killed", "");
  ASSERT_TRUE(set_active_tab_url(f.control, {{"current_browser", "brave"}, {"path", "https://y.example/"}}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "OPEN_BOOKMARK_ERR_B status: Some(3)\nOPEN_BOOKMARK_ERR_B status: None\n");

  Fixture missing;
  auto set = set_active_tab_url(missing.control, {{"path", "https://y.example/"}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "failed to run osascript");
}

// Uses fakes in memory, which record each script with its use, so the kind of script can be
// checked apart from its text.
TEST(OpenInCurrentBrowser, FirefoxAndZenAreOpenedWithTheAddressOthersAreScripted) {
  platform::FakeBrowserScripting scripting;
  platform::FakeAppOpener opener;
  BrowserControl control{scripting, opener};
  // The key passed as an argument wins over the "safari" in the request, as the names in the
  // expected calls show.
  const json request = {{"path", "https://x.example/"}, {"current_browser", "safari"}};
  open_in_current_browser(control, "firefox", request, "https://x.example/", true);
  open_in_current_browser(control, "zen", request, "https://x.example/", false);
  EXPECT_TRUE(scripting.scripts().empty());
  EXPECT_EQ(opener.calls(),
            (std::vector<std::string>{"named Firefox https://x.example/", "named Zen Browser https://x.example/"}));

  open_in_current_browser(control, "helium", request, "https://x.example/", true);
  open_in_current_browser(control, "chrome", request, "https://x.example/", false);
  const auto scripts = scripting.scripts();
  // One script for Helium, which sets the front tab, and two for Chrome, the tab list and then the
  // opening.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].text,
            R"(tell application "Helium" to set the URL of the active tab of front window to "https://x.example/")");
  EXPECT_EQ(scripts[1].use, platform::BrowserScriptUse::ListTabs);
  EXPECT_EQ(scripts[2].text, R"(tell application "Google Chrome" to open location "https://x.example/")");
}

TEST(DesktopBrowserScripting, NoTabsAddressesOpenInTheNamedApplication) {
  platform::FakeAppOpener opener;
  auto scripting = platform::desktop_browser_scripting(opener);
  BrowserControl control{*scripting, opener};
  EXPECT_EQ(active_tab_url(control, "Google Chrome"), std::nullopt);
  open_url_matching_tab(control, {{"current_browser", "chrome"}, {"path", "https://x.example/"}});
  ASSERT_TRUE(set_active_tab_url(control, {{"current_browser", "vivaldi"}, {"path", "https://y.example/"}}));
  // The first two entries come from one request: the open-address script becomes an opener call
  // with the address, then the browser is brought to the front. The third is the set-front-tab
  // script, which also ends as an opening by name.
  EXPECT_EQ(opener.calls(), (std::vector<std::string>{"named Google Chrome https://x.example/", "named Google Chrome",
                                                      "named Vivaldi https://y.example/"}));
}

// The two commands as the page calls them, answered inline.
struct Commands {
  // The bound handlers refer to settings, so registry and cell live side by side in one object,
  // which has to stay where it was built.
  commands::CommandRegistry registry;
  application_settings::SettingsCell settings;
  Commands(platform::BrowserScripting& scripting, platform::AppOpener& opener) {
    settings.set(application_settings::ApplicationSettings{});
    bind_browser_commands(
        registry, settings,
        {.spawn = [](std::function<void()> task) { task(); }, .control = BrowserControl{scripting, opener}});
  }
  std::shared_ptr<Answer> call(const std::string& command, json payload) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(command, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return answer;
  }
  application_settings::ApplicationSettings stored() { return *settings.snapshot(); }
};

// Shows that the answer and the setting are independent: firefox answers true and stays off,
// chrome answers false and is switched on.
TEST(BrowserPermissionCommands, TheProbeAnswersAndSwitchesOnlyScriptableBrowsersOn) {
  Fixture f;
  f.programs.install_osascript();
  Commands c(*f.scripting, f.opener);

  f.programs.write("probe", "true\n");
  EXPECT_EQ(c.call("get_browser_control_permission_status", {{"browser", "firefox"}})->text, R"({"result":true})");
  EXPECT_EQ(f.programs.scripts().back().find("tell application \"Firefox\"\n            try\n"), 0u);
  EXPECT_FALSE(c.stored().firefox);

  f.programs.write("probe", "false");
  EXPECT_EQ(c.call("get_browser_control_permission_status", {{"browser", "chrome"}})->text, R"({"result":false})");
  EXPECT_TRUE(c.stored().chrome);
  EXPECT_FALSE(c.stored().safari);

  ::testing::internal::CaptureStderr();
  // Keys are matched by exact case, so "Safari" has no application name and is refused before a
  // script runs; the count of two scripts below confirms it.
  EXPECT_EQ(c.call("get_browser_control_permission_status", {{"browser", "Safari"}})->text, R"({"result":false})");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to unwrap browser\n"), std::string::npos);
  EXPECT_EQ(f.programs.scripts().size(), 2u);

  // A number does not decode as the browser text, so the command fails instead of answering false.
  auto refused = c.call("get_browser_control_permission_status", {{"browser", 3}});
  EXPECT_FALSE(refused->ok);
}

TEST(BrowserPermissionCommands, TheRequestRunsTheActivateScriptOrSaysWhyNot) {
  Fixture f;
  f.programs.install_osascript();
  Commands c(*f.scripting, f.opener);
  EXPECT_EQ(c.call("request_browser_automation", {{"browser", "brave"}})->text, R"({"success":true})");
  EXPECT_EQ(f.programs.scripts(), std::vector<std::string>{R"(tell application id "com.brave.Browser" to activate)"});
  // With no state the message is the same for a browser without a scripting id and for a key that
  // is not known at all.
  for (const char* browser : {"arc", "firefox", "zen", "Safari"}) {
    EXPECT_EQ(c.call("request_browser_automation", {{"browser", browser}})->value(),
              (json{{"success", false}, {"message", std::string("Unknown browser: ") + browser}}));
  }
  f.programs.write("status", "1");
  EXPECT_EQ(c.call("request_browser_automation", {{"browser", "safari"}})->value(),
            (json{{"success", false}, {"message", "osascript exited with exit status: 1"}}));

  platform::FakeAppOpener opener;
  auto desktop = platform::desktop_browser_scripting(opener);
  Commands here(*desktop, opener);
  EXPECT_EQ(here.call("request_browser_automation", {{"browser", "safari"}})->value(),
            (json{{"success", false}, {"message", "not available on this system"}}));
  // The probe has no place for a reason and turns the failed run into a plain false.
  EXPECT_EQ(here.call("get_browser_control_permission_status", {{"browser", "safari"}})->text, R"({"result":false})");
}

// Installed, the program's commands answer for this system: the browsers
// read from their files are granted when a profile is found, the others
// are told plainly.
TEST(BrowserPermissionCommands, InstalledTheyGiveThisSystemsAnswers) {
  application_settings::SettingsCell settings;
  settings.set(application_settings::ApplicationSettings{});
  commands::testing::TestServices installed(runtime::testing::test_shell(), settings);
  install_integrations(installed.services);
  auto call = [&](const std::string& command, const std::string& browser) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(installed.registry.dispatch(commands::testing::make_request(command, {{"browser", browser}}, answer)));
    EXPECT_TRUE(answer->wait());
    return answer->text;
  };
  // Safari has a row in the browser table but is not among those read from files, so it gets this
  // message; the key below has no row and is unknown.
  EXPECT_EQ(call("request_browser_automation", "safari"),
            R"({"message":"Safari's tabs cannot be read on this system","success":false})");
  EXPECT_EQ(call("request_browser_automation", "nonesuch"),
            R"({"message":"Unknown browser: nonesuch","success":false})");
  // Firefox is read from its profile: never an unknown browser.
  EXPECT_EQ(call("request_browser_automation", "firefox").find("Unknown browser"), std::string::npos);
  // The probe answers whether a profile is found, and switches the browser on.
  (void)call("get_browser_control_permission_status", "edge");
  // Holds whichever answer the probe gave, so the check does not depend on a profile being there.
  EXPECT_TRUE(settings.snapshot()->edge);
}

}  // namespace
}  // namespace integrations
