/*
 * Runs the launcher panel's code against a fake shell and fake panels that record the calls they
 * get. Tests enter at three points: the functions themselves, panels.fire for a delegate event,
 * and shell.emit for a back-end event that reaches the listeners. The release steps run on the
 * task pool, so their counter `released` is awaited with `eventually` or read after `drain`, while
 * window operations and `focused` are checked directly.
 */
#include "window/launcher_panel.h"

#include <gtest/gtest.h>

#include "window/launcher_test_support.h"
#include "window/panel_show.h"

namespace window {
namespace {

using platform::shell::WindowOp;

// Keeps the recorded order, so a comparison checks the sequence as well as the set of operations.
std::vector<WindowOp::Kind> ops_of(platform::shell::FakeShell& shell, const std::string& label) {
  std::vector<WindowOp::Kind> kinds;
  for (const auto& op : shell.window_ops()) {
    if (op.window == label) kinds.push_back(op.op.kind);
  }
  return kinds;
}

using LauncherPanelTest = testing::LauncherTest;

TEST_F(LauncherPanelTest, AutostartLeavesASetUpHiddenPanel) {
  create_main_panel(*context, false);
  // The whole list is compared because order counts: the conversion comes first, and the later
  // calls work on the panel it made.
  EXPECT_EQ(panels.calls(),
            (std::vector<std::string>{"convert main", "set_level main 25", "set_collection_behavior main 256",
                                      "set_style_mask main 136", "set_delegate main", "add_vibrancy_view main",
                                      "clear_background main 26"}));
  EXPECT_TRUE(get_main_panel(*context));
  EXPECT_FALSE(main()->is_visible());
  EXPECT_FALSE(main()->state().resizable);
  // Resizability is set through the window, not through the panels, so it appears here. Nothing
  // else does: without `show_now` there is no placing, showing or focusing.
  EXPECT_EQ(ops_of(shell, "main"), (std::vector<WindowOp::Kind>{WindowOp::Kind::SetResizable}));
  EXPECT_EQ(out.str(), "");
}

TEST_F(LauncherPanelTest, ShownNowItIsPlacedUnderThePointerShownAndFocused) {
  create_main_panel(*context, true);
  // Compared with a tolerance, since 237.6 has no exact binary form.
  EXPECT_NEAR(main()->state().outer_position.x, 585, 1e-9);
  EXPECT_NEAR(main()->state().outer_position.y, 237.6, 1e-9);
  EXPECT_EQ(panels.calls().back(), "show_as_key main");
  EXPECT_TRUE(main()->is_visible());
  EXPECT_TRUE(main()->state().focused);
}

class WithoutMainTest : public testing::LauncherTest {
 protected:
  // False makes the fixture start without window "main", so create_main_panel has to build it.
  WithoutMainTest() : LauncherTest(false) {}
};

TEST_F(WithoutMainTest, AMissingWindowIsBuiltFromTheConfiguredRecord) {
  create_main_panel(*context, false);
  EXPECT_EQ(out.str(), "Window main does not exist, creating it...\n");
  ASSERT_TRUE(main());
  const auto& c = main()->config();
  EXPECT_EQ(c.page, "index.html");
  EXPECT_EQ(c.title, "Vantrel");
  EXPECT_EQ(c.size.width, 750);
  EXPECT_EQ(c.size.height, 112);
  ASSERT_TRUE(c.min_size && c.max_size);
  EXPECT_EQ(c.min_size->width, 750);
  EXPECT_EQ(c.min_size->height, 112);
  EXPECT_EQ(c.max_size->width, 1200);
  EXPECT_EQ(c.max_size->height, 750);
  EXPECT_TRUE(get_main_panel(*context));
}

TEST_F(WithoutMainTest, AWindowThatCannotBeBuiltLeavesNoPanelAndNoListeners) {
  // A record without a page makes create_window fail. With `show_now` true, the test also proves
  // that nothing is shown after the failure.
  context->fallback_window = [] {
    auto broken = config::launcher_window();
    broken.page.clear();
    return broken;
  };
  create_main_panel(*context, true);
  EXPECT_EQ(out.str(),
            "Window main does not exist, creating it...\n"
            "ERR_MESSAGE: Failed to create window: window main names no page\n");
  EXPECT_EQ(get_main_panel(*context).error(), kPanelNotFound);
  EXPECT_TRUE(panels.calls().empty());
  // No listener was registered, so this event must find nobody to handle it.
  shell.emit("main_panel_did_resign_key", nullptr);
  EXPECT_TRUE(context->state.listeners.empty());
}

TEST_F(LauncherPanelTest, ASecondCallClearsTheMenuKeysOnceAndKeepsOneListenerPerEvent) {
  // Puts the keys back before each call, so the second call would have something to clear. "Copy"
  // shows that other selectors keep their keys.
  auto fill_menu = [this] {
    std::lock_guard lock(menu.mutex);
    menu.items = {{"Vantrel", "", "",
                   std::vector<MenuItem>{{"Hide Vantrel", "hide:", "h", {}}, {"Quit Vantrel", "terminate:", "q", {}}}},
                  {"Edit", "", "", std::vector<MenuItem>{{"Copy", "copy:", "c", {}}}}};
  };
  auto keys = [this] {
    std::lock_guard lock(menu.mutex);
    std::vector<std::string> out_keys;
    for (auto& top : menu.items) {
      // Each top-level item filled in above has a submenu, which this dereference relies on.
      for (auto& item : *top.submenu) out_keys.push_back(item.key_equivalent);
    }
    return out_keys;
  };
  fill_menu();
  create_main_panel(*context, false);
  EXPECT_EQ(keys(), (std::vector<std::string>{"", "", "c"}));
  fill_menu();
  create_main_panel(*context, false);
  // The second call leaves "h" and "q" in place, because the context's two clearance flags were
  // set by the first.
  EXPECT_EQ(keys(), (std::vector<std::string>{"h", "q", "c"}));

  // One focus loss, one release; one resize, one browser follow.
  shell.emit("main_panel_did_resign_key", nullptr);
  EXPECT_TRUE(testing::eventually([&] { return released == 1; }));
  shell.emit("main_panel_did_become_key", nullptr);
  EXPECT_EQ(focused, 1);
  // The wait above ends as soon as the count reaches 1. Draining the pool lets a release started
  // by a duplicate listener finish too, and the count would then be 2.
  drain();
  EXPECT_EQ(released, 1);
}

TEST_F(LauncherPanelTest, TheDelegateReportsInPointsAndKeepsThePanelNonActivating) {
  create_main_panel(*context, false);
  main()->set_position({585, 237.5});
  // Takes the non-activating bit out of the mask, leaving 0x08, so the 0x88 below proves that
  // handling the events put 0x80 back.
  panels.set_style_mask(shell, "main", platform::shell::kStyleResizable);
  ASSERT_TRUE(panels.fire("main", "window_did_move"));
  ASSERT_TRUE(panels.fire("main", "window_did_resize"));
  EXPECT_EQ(panels.style_mask(shell, "main"), 0x88u);
  // From an empty mask, become-key adds its own bit and no other: 0x80.
  panels.set_style_mask(shell, "main", 0);
  ASSERT_TRUE(panels.fire("main", "window_did_become_key"));
  EXPECT_EQ(panels.style_mask(shell, "main"), 0x80u);
  ASSERT_TRUE(panels.fire("main", "window_did_resign_key"));
  // An event name the handler doesn't know emits nothing, so it has no entry in the expected list.
  ASSERT_TRUE(panels.fire("main", "window_did_something_else"));

  std::vector<std::pair<std::string, nlohmann::json>> seen;
  for (const auto& e : shell.emitted()) {
    if (e.event.rfind("main_panel_did_", 0) == 0) seen.emplace_back(e.event, e.payload);
  }
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"main_panel_did_move", {{"x", 585.0}, {"y", 730.5}}},
      {"main_panel_did_resize", {{"width", 750.0}, {"height", 112.0}}},
      {"main_panel_did_become_key", nullptr},
      {"main_panel_did_resign_key", nullptr},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(focused, 1);  // the listener of become-key ran
}

TEST_F(LauncherPanelTest, AMoveIsRememberedOnlyWhileThePanelIsVisible) {
  create_main_panel(*context, false);
  // The panel is still hidden here, so the first call must store nothing. The second succeeds at
  // the same position, which leaves visibility as the only difference.
  main()->set_position({100, 200});
  on_panel_moved(*context);
  EXPECT_FALSE(context->state.last_panel_position.has_value());
  main()->show();
  on_panel_moved(*context);
  ASSERT_TRUE(context->state.last_panel_position.has_value());
  // Top-left corner in points: 1080 - 200.
  EXPECT_EQ(*context->state.last_panel_position, (platform::Point{100, 880}));
}

TEST_F(LauncherPanelTest, FocusLoss) {
  create_main_panel(*context, false);
  struct Case {
    const char* name;
    // The first row of flags is the situation before the focus loss, the second what must follow
    // from it. "preview and browser open" shows that the preview is decided first; "a dialog is
    // open" releases without hiding, because `vanishable` is false.
    bool preview, browser, vanishable, visible;
    bool refocused, released_state, hidden;
  } cases[] = {
      {"preview open, visible", true, false, true, true, true, false, false},
      {"preview open, hidden", true, false, true, false, false, false, false},
      {"preview and browser open", true, true, false, true, true, false, false},
      {"plain", false, false, true, true, false, true, true},
      {"a dialog is open", false, false, false, true, false, true, false},
      {"the browser is open", false, true, true, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flags.preview_open = c.preview;
    flags.browser_open = c.browser;
    flags.vanishable = c.vanishable;
    // Raised again for each case, so the check at the end of the loop can tell whether this focus
    // loss cleared it.
    flags.reloaded = true;
    if (c.visible) {
      main()->show();
    } else {
      main()->hide();
    }
    // Counted after the show or hide above, so those operations are cut from the comparison. The
    // window and the counters carry over from case to case.
    const auto ops_before = ops_of(shell, "main").size();
    const int released_before = released;
    on_panel_resigned_key(*context);
    auto ops = ops_of(shell, "main");
    ops.erase(ops.begin(), ops.begin() + static_cast<long>(ops_before));
    std::vector<WindowOp::Kind> expected;
    if (c.refocused) expected.push_back(WindowOp::Kind::Focus);
    if (c.hidden) expected.push_back(WindowOp::Kind::Hide);
    EXPECT_EQ(ops, expected);
    if (c.released_state) {
      EXPECT_TRUE(testing::eventually([&] { return released == released_before + 1; }));
    }
    // Only the preview case leaves the reload flag alone.
    EXPECT_EQ(flags.reloaded.load(), c.preview);
  }
  drain();
  // Two cases release, "plain" and "a dialog is open". After draining, the total also rules out a
  // late release from the cases that expect none.
  EXPECT_EQ(released, 2);
  // No case asked for a realm restore, so no "reset_ui" may have been sent.
  EXPECT_TRUE(emitted("renderer-action").empty());
}

TEST_F(LauncherPanelTest, LeavingARealmRestoresTheDefaultOnceOnTheNextFocusLoss) {
  create_main_panel(*context, false);
  // The default slot holds "realm-7"; the focus loss must copy it into the active slot and send
  // its theme.
  ASSERT_TRUE(default_realm.try_set("realm-7", std::chrono::milliseconds(50)));
  flags.restore_default_realm_pending = true;
  on_panel_resigned_key(*context);
  EXPECT_FALSE(flags.restore_default_realm_pending);
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(50)), std::optional<std::optional<std::string>>("realm-7"));
  EXPECT_EQ(themes_sent(), std::vector<std::string>{"realm-7"});
  auto resets = emitted("renderer-action");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].target, "main");
  EXPECT_EQ(resets[0].payload, (nlohmann::json{{"act", "reset_ui"}, {"data", nullptr}}));

  // The request was used up by the first focus loss, so the counts stay at 1.
  on_panel_resigned_key(*context);
  EXPECT_EQ(emitted("renderer-action").size(), 1u);
  EXPECT_EQ(themes_sent().size(), 1u);

  // A failed emission is printed; the flag stays cleared.
  context->emit_renderer_action = [](const std::string&) -> sorvane::Result<void> {
    return sorvane::err("the page is gone");
  };
  flags.restore_default_realm_pending = true;
  on_panel_resigned_key(*context);
  EXPECT_EQ(out.str(), "EMIT_ERR: the page is gone\n");
  EXPECT_FALSE(flags.restore_default_realm_pending);
}

TEST_F(LauncherPanelTest, HidingSoonHidesTheShownPanel) {
  create_main_panel(*context, true);
  ASSERT_TRUE(main()->is_visible());
  hide_main_window_soon(*context);
  // The hiding is left to the shell's queue, so the pending work has to run before the window is
  // checked.
  shell.run_pending();
  EXPECT_FALSE(main()->is_visible());
}

// With neither window nor panel, both calls must return without touching the shell's windows or
// the panels.
TEST_F(WithoutMainTest, HidingSoonOrShowingWithoutAPanelDoesNothing) {
  hide_main_window_soon(*context);
  EXPECT_FALSE(show_panel(*context));
  EXPECT_TRUE(shell.window_ops().empty());
  EXPECT_TRUE(panels.calls().empty());
}

}  // namespace
}  // namespace window
