/*
 * Presses the launcher toggle over fakes and compares what is left behind: the window's visibility
 * and place, the active realm slot, the recorded hook and panel calls and the printed lines. A
 * press first decides the realm from a trigger or the default, then shows or hides the window;
 * showing also starts a pool task that resets the view and refreshes the tab address. Because a
 * press on a shown launcher usually hides it, tests that need a second showing press once in
 * between. Realm slots, mode and visibility carry over between presses within a test.
 */
#include "window/launcher_toggle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "window/placement.h"
#include "window/toggle_test_support.h"

namespace window {
namespace {

using ::testing::ElementsAre;
using platform::shell::WindowOp;

using LauncherToggleTest = testing::ToggleTest;

// No application trigger is set, so the look-up falls through to the tab address. On the second
// press the trigger names "docs" again, which the slot already holds: no realm is set, the default
// realm is not consulted, and the visible window is ordered out.
TEST_F(LauncherToggleTest, AWebsiteTriggerOpensItsRealmAndTheNextPressOnlyHides) {
  browser_in_front();
  tab_url = "https://docs.example.com/guide";
  website_triggers["docs.example.com/guide"] = "docs";

  toggle();
  EXPECT_TRUE(main()->is_visible());
  // The outer optional tells whether the slot could be locked in time, the inner one whether it
  // holds a realm.
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(10)), std::optional<std::optional<std::string>>("docs"));
  EXPECT_EQ(themes_sent(), (std::vector<std::string>{"docs"}));
  EXPECT_EQ(out.str(), "[PRESS] ⌥ Space\nThe default realm ID is None\n");

  toggle();
  EXPECT_FALSE(main()->is_visible());
  EXPECT_EQ(panels.calls().back(), "order_out main");
  // The realm was not switched again.
  EXPECT_EQ(themes_sent(), (std::vector<std::string>{"docs"}));
}

// An application match returns before the tab is read for the trigger, so the website realm "docs"
// is never considered.
TEST_F(LauncherToggleTest, AnApplicationTriggerWinsAndTheBrowserIsNotAsked) {
  browser_in_front();
  tab_url = "https://docs.example.com/guide";
  website_triggers["docs.example.com/guide"] = "docs";
  app_triggers["firefox"] = "browsing";

  toggle();
  // The browser is asked once, by the task that follows the showing.
  EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"app_trigger firefox", "tab Firefox"}));
  EXPECT_EQ(themes_sent(), (std::vector<std::string>{"browsing"}));
}

TEST_F(LauncherToggleTest, AnInstalledApplicationIsTriggeredByItsDesktopId) {
  browser_in_front();
  // The fourth field is the desktop id, which is preferred to the window class "firefox". Both
  // have a trigger here, so the realm sent shows which key was used.
  front.set_front(platform::FrontApp{7, "firefox", 70, "org.mozilla.firefox"});
  app_triggers["firefox"] = "by class";
  app_triggers["org.mozilla.firefox"] = "browsing";

  toggle();
  EXPECT_EQ(recorder.calls().front(), "app_trigger org.mozilla.firefox");
  EXPECT_EQ(themes_sent(), (std::vector<std::string>{"browsing"}));
}

TEST_F(LauncherToggleTest, ATabAddressLaterThanTheLimitOpensInTheDefaultRealm) {
  browser_in_front();
  tab_url = "https://docs.example.com/guide";
  website_triggers["docs.example.com/guide"] = "docs";
  tab_delay = std::chrono::hours(1);  // answers only when the test ends
  // The fallback: with the trigger given up, "home" differs from the empty active slot and is set
  // before the window is shown.
  default_realm.try_set("home", std::chrono::milliseconds(10));

  const auto started = std::chrono::steady_clock::now();
  toggle_launcher(*context);
  const auto waited = std::chrono::steady_clock::now() - started;
  // The lower bound proves that the toggle waited for the tab, the upper one that it gave up long
  // before the one-hour delay.
  EXPECT_GE(waited, std::chrono::milliseconds(120));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(err.str(), "[realm-trigger] URL fetch timed out for Firefox\n");
  EXPECT_TRUE(main()->is_visible());
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(10)), std::optional<std::optional<std::string>>("home"));
}

// No front application is set, so each case rests on visibility and the two slots alone. For
// example, visible with default "home" and active "work" switches to "home" and returns before the
// show-or-hide step, which would have hidden the window.
TEST_F(LauncherToggleTest, TheRealmDecisionWithoutATrigger) {
  struct Case {
    const char* name;
    bool visible;
    // An empty value means that the slot holds no realm. With no default and "work" active, only
    // the two hooks are called; the toggle itself does not clear the slot, so "work" remains.
    std::optional<std::string> default_id, active_id;
    bool visible_after;
    std::optional<std::string> active_after;
    std::vector<std::string> calls;
  } cases[] = {
      {"visible in its default realm: hidden", true, "home", "home", false, "home", {}},
      {"visible in another realm: the default realm, still visible",
       true,
       "home",
       "work",
       true,
       "home",
       {"default theme light"}},
      {"hidden in another realm: the default realm, shown",
       false,
       "home",
       "work",
       true,
       "home",
       {"default theme light"}},
      {"hidden in the default realm: shown", false, "home", "home", true, "home", {}},
      {"no default, a realm active: it is left, then shown",
       false,
       std::nullopt,
       "work",
       true,
       "work",
       {"deactivate_realm", "apply-theme"}},
      {"no default, no realm: shown", false, std::nullopt, std::nullopt, true, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both slots and the visibility are set anew for each case, since the previous press changed
    // them.
    default_realm.try_set(c.default_id, std::chrono::milliseconds(10));
    active.try_set(c.active_id, std::chrono::milliseconds(10));
    if (c.visible) {
      main()->show();
    } else {
      main()->hide();
    }
    recorder.clear();
    toggle();
    EXPECT_EQ(main()->is_visible(), c.visible_after);
    EXPECT_EQ(active.try_get(std::chrono::milliseconds(10)), std::optional<std::optional<std::string>>(c.active_after));
    EXPECT_EQ(recorder.calls(), c.calls);
  }
}

TEST_F(LauncherToggleTest, NoTriggerIsLookedForWhileTheFrontApplicationIsUnknownOrBusy) {
  front.set_front(platform::FrontApp{7, "firefox", 70});
  app_triggers["firefox"] = "browsing";
  // "unknown": the watcher has not reported yet.
  toggle();
  EXPECT_TRUE(recorder.calls().empty());

  // Held by another thread past the 25 ms limit.
  current_app.set("Firefox");
  // `held` keeps the press from starting before the lock is taken; `done` keeps the lock until the
  // press has returned.
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    std::lock_guard lock(current_app.mutex_for_tests());
    held = true;
    while (!done) std::this_thread::yield();
  });
  ASSERT_TRUE(testing::eventually([&] { return held.load(); }));
  // The first press showed the launcher, so this one hides it and starts no shown task. Such a
  // task could find the name readable after the release and ask the browser, filling the recorder.
  toggle_launcher(*context);
  done = true;
  holder.join();
  EXPECT_TRUE(recorder.calls().empty());
}

// The first-run check comes before the press line is printed, hence the empty output for both
// toggles.
TEST_F(LauncherToggleTest, NothingHappensDuringTheFirstRun) {
  runtime::ONBOARDING_IN_PROGRESS = true;
  toggle();
  toggle_launcher_plain(*context);
  // The flag is global to the process, so it is cleared before the checks and does not reach other
  // tests.
  runtime::ONBOARDING_IN_PROGRESS = false;
  EXPECT_FALSE(main()->is_visible());
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(panels.calls().empty());
}

TEST_F(LauncherToggleTest, WithoutThePanelTheToggleSaysSoAndStops) {
  context->state.panels.clear();
  toggle();
  EXPECT_EQ(err.str(), "[vudovovudi] panel not found\n");
  EXPECT_FALSE(main()->is_visible());
}

TEST_F(LauncherToggleTest, ALauncherLeftInAnotherViewGoesBackToTheSearchViewWhenShown) {
  runtime::CURRENT_MODE.replace("clipboard-manager");
  // Starts away from 112 points, so the height checked below can only come from the reset.
  main()->set_size({750, 440});
  toggle();
  shell.run_pending();
  EXPECT_EQ(main()->state().inner_size.height, 112);
  EXPECT_THAT(acts(), ElementsAre("keyboard-shortcut-activated {\"action\":\"vantrel\"}"));
  EXPECT_TRUE(main()->state().always_on_top);

  // From the search view nothing is reset.
  runtime::CURRENT_MODE.replace(runtime::kSearchResultsMode);
  // The first press hides, the second shows again. In the search view the shown task skips the
  // reset, so the count stays at one.
  toggle();
  toggle();
  EXPECT_EQ(acts().size(), 1u);
}

TEST_F(LauncherToggleTest, OpensOnThePrimaryMonitorOrElseTheOneUnderThePointer) {
  auto second = platform::FakeScreens::monitor("Side", {1920, 0, 1280, 1024});
  // x = 2500 lies on the side monitor, which spans 1920 to 3200.
  screens.set_pointer(platform::Point{2500, 500});
  (*settings.write())->openPosition = "primary";

  // No monitor is flagged primary: the pointer's monitor.
  screens.set_monitors({platform::FakeScreens::monitor("Built-in", {0, 0, 1920, 1080}), second});
  toggle();
  EXPECT_GE(main()->state().outer_position.x, 1920);
  // Hides the launcher, because a place is chosen only when it is shown.
  toggle();

  // The pointer is still on the side monitor, so a position left of 1920 proves that the primary
  // flag decided.
  screens.set_monitors({platform::FakeScreens::monitor("Built-in", {0, 0, 1920, 1080}, 1, true), second});
  toggle();
  EXPECT_LT(main()->state().outer_position.x, 1920);
}

// The browser window need not be visible: its existence alone makes the toggle decide by focus.
class ToggleWithBrowserTest : public testing::ToggleTest {
 protected:
  ToggleWithBrowserTest() {}
  void SetUp() override {
    testing::ToggleTest::SetUp();
    platform::shell::WindowConfig browser;
    browser.label = "browser";
    browser.url = "https://example.com/";
    browser.visible = false;
    ASSERT_TRUE(shell.create_window(browser));
  }
};

TEST_F(ToggleWithBrowserTest, TheFocusDecidesBetweenHidingAndBringingToTheFront) {
  // Visible and focused: ordered out at once, hidden through the shell a
  // moment later.
  main()->show();
  main()->focus();
  toggle();
  EXPECT_THAT(panels.calls(), ElementsAre("order_out main"));
  EXPECT_EQ(shell.window_ops().back().op.kind, WindowOp::Kind::Hide);
  EXPECT_FALSE(main()->is_visible());

  // Visible, neither window focused: brought to the front.
  panels.clear_calls();
  main()->show();
  toggle();
  // The first call comes from show_panel, the other two from the toggle itself, which raises the
  // panel and makes it key again.
  EXPECT_THAT(panels.calls(), ElementsAre("show_as_key main", "order_front main", "show_as_key main"));
  EXPECT_TRUE(main()->is_visible());
}

TEST_F(LauncherToggleTest, ThePlainToggleDecidesNoRealmAndLeavesTheTabAddressAlone) {
  browser_in_front();
  app_triggers["firefox"] = "browsing";
  toggle_launcher_plain(*context);
  // The shown task must have ended before the recorder is checked, or a late browser call would go
  // unnoticed.
  drain();
  EXPECT_TRUE(main()->is_visible());
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(current_url.try_get(), std::optional<std::string>("unknown"));
}

TEST_F(LauncherToggleTest, TheShownTaskRefreshesTheTabAddressWithTheFrontApplicationReleased) {
  browser_in_front();
  tab_url = "https://news.example.org/";
  toggle();
  EXPECT_EQ(current_url.try_get(), std::optional<std::string>("https://news.example.org/"));
  EXPECT_TRUE(current_app_free_while_asked);
  // Hides the launcher, so that the next press shows it and starts another refresh.
  toggle();

  // The browser gives nothing: "unknown".
  tab_url.reset();
  // The earlier address is overwritten, not kept, when the browser has none to give.
  toggle();
  EXPECT_EQ(current_url.try_get(), std::optional<std::string>("unknown"));
}

}  // namespace
}  // namespace window
