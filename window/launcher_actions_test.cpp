/*
 * Drives the launcher's window requests through the command registry and checks what they do to a
 * fake shell, the flags and the recorded mode. The fixture binds the commands to a context with
 * fake front windows and a fake preview panel; a test then sends an act or a mode and compares the
 * window operations logged since. Derived fixtures add a browser window or leave out "main", as
 * some acts branch on which windows exist.
 */
#include "window/launcher_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/test_request.h"
#include "platform/fake_front_windows.h"
#include "platform/fake_preview_panel.h"
#include "window/file_preview.h"
#include "window/launcher_panel.h"
#include "window/launcher_test_support.h"

namespace window {
namespace {

using platform::shell::WindowOp;

class LauncherActionsTest : public testing::LauncherTest {
 protected:
  explicit LauncherActionsTest(bool with_main = true, bool with_browser = false)
      : LauncherTest(with_main, with_browser) {}
  void SetUp() override {
    LauncherTest::SetUp();
    context->front = &front;
    context->preview_panel = [this] { return &preview; };
    // The mode cell outlives a single test: init fills it the first time, and replace puts back
    // the starting mode when an earlier test has left another.
    runtime::CURRENT_MODE.init(runtime::kSearchResultsMode);
    (void)runtime::CURRENT_MODE.replace(runtime::kSearchResultsMode);
    bind_launcher_actions(registry, *context);
    bind_preview_commands(registry, *context);
  }
  // Each request has to reply null, even an unknown act, so that is checked here for all tests
  // that use it.
  void call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    testing::expect_null_reply(registry, shell, name, std::move(args));
  }
  void act(const std::string& name) { call("action", {{"act", name}}); }
  // Takes the mutex under which the actions write the flag.
  bool expanded() {
    auto state = shell.state<runtime::AppState>();
    std::lock_guard lock(state->mutex);
    return state->expanded;
  }
  // Turns the shell's log into short lines for one window, such as "set_size 750x440" or
  // "set_resizable false". Sizes are cut to whole numbers; other operations give just their name.
  std::vector<std::string> ops(const std::string& label) {
    std::vector<std::string> out_ops;
    for (const auto& op : shell.window_ops()) {
      if (op.window != label) continue;
      std::string line = platform::shell::to_string(op.op.kind);
      if (op.op.kind == WindowOp::Kind::SetSize || op.op.kind == WindowOp::Kind::SetMinSize) {
        line += " " + std::to_string(int(op.op.size.width)) + "x" + std::to_string(int(op.op.size.height));
      }
      if (op.op.kind == WindowOp::Kind::SetResizable) line += op.op.flag ? " true" : " false";
      out_ops.push_back(line);
    }
    return out_ops;
  }
  // Gives the operations after the first since ones, so a test can leave out its own setup. The
  // min keeps the start iterator in range: with 2 operations and since 5 the result is empty.
  std::vector<std::string> new_ops(const std::string& label, std::size_t since) {
    auto all = ops(label);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(since, all.size())), all.end()};
  }

  commands::CommandRegistry registry;
  platform::FakeFrontWindows front;
  platform::FakePreviewPanel preview;
  const platform::FrontApp editor{0x400001, "Gedit", 4242};
};

// The second expand adds no operation because the flag is already set. The set_position after the
// size shows that the panel is also moved when its height changes.
TEST_F(LauncherActionsTest, ExpandGrowsACollapsedPanelOnceAndCollapseUndoesIt) {
  act("collapse-ui");  // not expanded: nothing
  EXPECT_TRUE(ops("main").empty());
  EXPECT_EQ(search_mod_cleared, 0);

  act("expand-ui");
  act("expand-ui");
  EXPECT_TRUE(expanded());
  EXPECT_EQ(ops("main"), (std::vector<std::string>{"set_size 750x440", "set_position"}));
  EXPECT_EQ(main()->state().inner_size.height, 440);

  act("collapse-ui");
  EXPECT_FALSE(expanded());
  EXPECT_EQ(main()->state().inner_size.height, 112);
  EXPECT_EQ(search_mod_cleared, 1);
  act("collapse-ui");
  EXPECT_EQ(search_mod_cleared, 1);
}

// At 300 points the panel is above the 112 limit, so it is neither resized nor marked as expanded.
TEST_F(LauncherActionsTest, ExpandLeavesAPanelTallerThanCollapsed) {
  main()->set_size({750, 300});
  const auto before = ops("main").size();
  act("expand-ui");
  EXPECT_FALSE(expanded());
  EXPECT_TRUE(new_ops("main", before).empty());
}

TEST_F(LauncherActionsTest, ResetSizesSetTheSizeAndTheFlagAndCloseTheBrowser) {
  struct Case {
    const char* act;
    const char* size;
    bool expanded;
  };
  for (const Case& c : {Case{"reset-size-expanded", "set_size 750x440", true},
                        Case{"reset-size-collapsed", "set_size 750x112", false}}) {
    SCOPED_TRACE(c.act);
    const auto before = ops("main").size();
    // The counter runs on over both cases, so the difference is checked and not the total.
    const int closed = browser_closed;
    act(c.act);
    EXPECT_EQ(new_ops("main", before), std::vector<std::string>{c.size});
    EXPECT_EQ(expanded(), c.expanded);
    EXPECT_EQ(browser_closed, closed + 1);
  }
}

// Both acts must start the cession and activate the recorded application exactly once, though they
// do the two steps in opposite order.
TEST_F(LauncherActionsTest, HideAndABrowserlessCloseGiveTheFocusBackOnce) {
  for (const char* name : {"hide", "close"}) {
    SCOPED_TRACE(name);
    main()->show();
    // Both names run on one fixture, so the counter, the flag and the recorded application are set
    // up anew for each.
    ceded = 0;
    flags.cede_focus_pending = true;
    context->state.previous_app = editor;
    const auto activated = front.activated().size();
    act(name);
    // The cession runs on the pool; it has to finish before the counter is read.
    drain();
    EXPECT_FALSE(main()->is_visible());
    EXPECT_EQ(ceded, 1);
    EXPECT_FALSE(flags.cede_focus_pending);
    ASSERT_EQ(front.activated().size(), activated + 1);
    EXPECT_EQ(front.activated().back(), editor);
    EXPECT_FALSE(context->state.previous_app);

    act(name);  // nothing pending, nothing recorded
    drain();
    EXPECT_EQ(ceded, 1);
    EXPECT_EQ(front.activated().size(), activated + 1);
  }
}

TEST_F(LauncherActionsTest, ShowWindowShowsAndFocusesAndOtherActsDoNothing) {
  act("show-window");
  EXPECT_EQ(ops("main"), (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(out.str(), "Trying to show window ... Rocket science\n");
  // Acts are matched exactly: "Hide" with a capital, an empty text and near misses fall through
  // every branch.
  for (const char* other : {"Hide", "", "expand", "close-browser"}) act(other);
  EXPECT_EQ(ops("main").size(), 2u);
  EXPECT_FALSE(expanded());
  EXPECT_EQ(browser_closed, 0);
  act("close-web-browser");
  EXPECT_EQ(browser_closed, 1);
}

// Before create_main_panel there is no panel to show, so the first act makes no call. The calls
// made by the creation are cleared, leaving only the show.
TEST_F(LauncherActionsTest, ShowShowsThePanelAsKeyOnceItExists) {
  act("show");
  EXPECT_TRUE(panels.calls().empty());
  create_main_panel(*context, false);
  panels.clear_calls();
  act("show");
  EXPECT_EQ(panels.calls(), std::vector<std::string>{"show_as_key main"});
}

// A number in place of the act is refused while the arguments are read, and the error names both
// the argument and the command.
TEST_F(LauncherActionsTest, AnActThatIsNoTextIsAnArgumentError) {
  auto answer = std::make_shared<commands::testing::Answer>();
  registry.dispatch(commands::testing::make_request("action", {{"act", 3}}, answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->text.find("invalid args `act` for command `action`"), std::string::npos) << answer->text;
}

class LauncherActionsWithBrowserTest : public LauncherActionsTest {
 protected:
  LauncherActionsWithBrowserTest() : LauncherActionsTest(true, true) {}
};

// With a browser window the act ends after closing it: "main" is not touched, and the pending
// cession stays for a later hide or close.
TEST_F(LauncherActionsWithBrowserTest, CloseClosesOnlyTheBrowser) {
  main()->show();
  flags.browser_open = true;
  flags.cede_focus_pending = true;
  const auto before = ops("main").size();
  act("close");
  EXPECT_FALSE(flags.browser_open);
  EXPECT_EQ(ops("browser"), std::vector<std::string>{"close"});
  EXPECT_EQ(shell.window("browser"), nullptr);
  EXPECT_TRUE(new_ops("main", before).empty());
  EXPECT_TRUE(flags.cede_focus_pending);
}

TEST_F(LauncherActionsTest, ModesSizeAndPlaceTheLauncher) {
  // One 1920 x 1080 monitor at the origin, the pointer in it: the panel
  // goes to x 585 with its top edge at 78 % of the height.
  struct Case {
    const char* mode;
    std::vector<std::string> ops;
    bool expanded;
    double top;  // desktop y; the window stays put when negative
  };
  // The expected place follows from the monitor: x is (1920 - 750) / 2 = 585, and 78 % of 1080 is
  // 842.4 from the bottom, so the top edge is at 1080 - 842.4 = 237.6 from above. "Vantrel-Notes"
  // is there because modes are case-sensitive: with capitals it is sized and placed like any other
  // mode.
  const Case cases[] = {
      {"search-results", {"set_size 750x112", "set_position", "set_resizable false"}, false, 1080 - 842.4},
      {"clipboard-history", {"set_size 750x440", "set_position", "set_resizable false"}, true, 1080 - 842.4},
      {"vantrel-notes", {"set_min_size 750x440"}, true, -1},
      {"vantrel-ai", {"set_min_size 750x440"}, true, -1},
      {"Vantrel-Notes", {"set_size 750x440", "set_position", "set_resizable false"}, true, 1080 - 842.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Moves the panel to a place no mode would choose, so a mode that leaves the window alone can
    // be told from one that places it.
    main()->set_position({10, 20});
    const auto before = ops("main").size();
    out.str("");
    call("set_mode_in_main_proc", {{"mode", c.mode}});
    EXPECT_EQ(out.str(), std::string("Mode is ") + c.mode + "\n");
    EXPECT_EQ(new_ops("main", before), c.ops);
    EXPECT_EQ(expanded(), c.expanded);
    EXPECT_EQ(runtime::CURRENT_MODE.get(), c.mode);
    const auto at = main()->state().outer_position;
    if (c.top < 0) {
      EXPECT_EQ(at.x, 10);
      EXPECT_EQ(at.y, 20);
    } else {
      EXPECT_EQ(at.x, 585);
      EXPECT_NEAR(at.y, c.top, 1e-9);
    }
  }
  // The minimum set by the two self-sizing views is still there after the last case, as the other
  // modes change the size but not the minimum.
  const auto least = main()->state().min_size;
  ASSERT_TRUE(least);
  EXPECT_EQ(least->width, 750);
  EXPECT_EQ(least->height, 440);
}

class LauncherActionsWithoutMainTest : public LauncherActionsTest {
 protected:
  LauncherActionsWithoutMainTest() : LauncherActionsTest(false) {}
};

// Modes and the reset acts record the expanded flag even without a window. "expand-ui" does not,
// because it has to read the height of "main" first.
TEST_F(LauncherActionsWithoutMainTest, ModesAreStillRecorded) {
  call("set_mode_in_main_proc", {{"mode", "clipboard-history"}});
  EXPECT_EQ(runtime::CURRENT_MODE.get(), "clipboard-history");
  EXPECT_TRUE(expanded());
  call("set_mode_in_main_proc", {{"mode", "search-results"}});
  EXPECT_EQ(runtime::CURRENT_MODE.get(), "search-results");
  EXPECT_FALSE(expanded());
  act("expand-ui");
  EXPECT_FALSE(expanded());
  act("reset-size-expanded");
  EXPECT_TRUE(expanded());
}

}  // namespace
}  // namespace window
