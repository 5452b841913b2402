/*
 * Drives the shortcut actions against a fake shell and panels, checking effects through recorded
 * logs: acts() for messages to the page, panels.calls() for panel operations, recorder.calls() for
 * the capture hooks, and the two output streams. Work posted to the main thread runs when a test
 * calls run_pending or drain, so visibility after an opening is checked after that. The logs
 * accumulate, which is why some are cleared between steps and others are checked by size or last
 * entry.
 */
#include "window/shortcut_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "window/toggle_test_support.h"

namespace window {
namespace {

using ::testing::ElementsAre;
using platform::shell::WindowOp;

using ShortcutActionsTest = testing::ToggleTest;

// Keeps the evaluated scripts in call order and drops the other window operations, so the hide and
// show pair can be compared exactly.
std::vector<std::string> scripts(platform::shell::FakeShell& shell) {
  std::vector<std::string> out;
  for (const auto& op : shell.window_ops()) {
    if (op.op.kind == WindowOp::Kind::EvalScript) out.push_back(op.op.text);
  }
  return out;
}

TEST_F(ShortcutActionsTest, AViewShortcutOpensItsViewHidesItFromThereAndSwitchesFromAnother) {
  const ViewShortcut& emoji = *view_shortcut("emoji-picker");
  // Hidden: opened in the view.
  mode_shortcut_action(*context, emoji);
  shell.run_pending();
  EXPECT_TRUE(main()->is_visible());
  EXPECT_THAT(acts(), ElementsAre("keyboard-shortcut-activated {\"action\":\"emoji_picker\"}"));
  EXPECT_THAT(scripts(shell), ElementsAre(kHideScreen, kShowScreen));
  EXPECT_EQ(out.str(), "EMOJI PICKER ACTIVATED\n");

  // The page now shows it: the same shortcut hides the launcher.
  runtime::CURRENT_MODE.replace("emoji-picker");
  panels.clear_calls();
  mode_shortcut_action(*context, emoji);
  EXPECT_THAT(panels.calls(), ElementsAre("order_out main"));
  EXPECT_FALSE(main()->is_visible());
  // Still the one message from the opening: the hiding branch returns before it would send
  // another.
  EXPECT_EQ(acts().size(), 1u);

  // Open in the search view: switched, still open.
  runtime::CURRENT_MODE.replace(runtime::kSearchResultsMode);
  // The previous step hid the window. Visible with mode "search-results" is not "emoji-picker", so
  // the action takes the focus branch and sends a second message.
  main()->show();
  mode_shortcut_action(*context, emoji);
  shell.run_pending();
  EXPECT_TRUE(main()->is_visible());
  EXPECT_EQ(acts().size(), 2u);
}

TEST_F(ShortcutActionsTest, TheNotesAndClipboardViewsWriteTheModeLine) {
  mode_shortcut_action(*context, *view_shortcut("clipboard-manager"));
  // The line reports the state before the action, hence is_visible=false although the same call
  // goes on to show the launcher.
  EXPECT_EQ(out.str(), "CLIPBOARD HISTORY ACTIVATED\ncurrent_mode=search-results, is_visible=false\n");
  EXPECT_EQ(view_shortcut("vantrel-ai"), nullptr);
}

TEST_F(ShortcutActionsTest, InstantSendToAVisibleLauncherOnlyTellsThePage) {
  main()->show();
  instant_send_capture(*context);
  // The action is sent without data, which the log prints as null.
  EXPECT_THAT(acts(), ElementsAre("instant-send null"));
  EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(ShortcutActionsTest, InstantSendWhileHiddenStashesCopiesAndKeepsTheSelection) {
  instant_send_capture(*context);
  EXPECT_THAT(recorder.calls(), ElementsAre("stash", "copy", "read", "selection selected words"));
  EXPECT_TRUE(acts().empty());

  // A failed stash is reported and the copy still goes ahead; a failed read
  // is reported and nothing is kept.
  recorder.clear();
  stash_error = "ClipboardLock not initialized";
  pasteboard_error = "no text on the pasteboard";
  instant_send_capture(*context);
  // No "selection" entry follows "read", since the failed read returns before store_selection,
  // while the stash error did not stop the copy.
  EXPECT_THAT(recorder.calls(), ElementsAre("stash", "copy", "read"));
  EXPECT_EQ(err.str(),
            "set_stash error: ClipboardLock not initialized\n"
            "Failed to read clipboard: no text on the pasteboard\n");

  // Without a key to send nothing is read.
  recorder.clear();
  copy_works = false;
  instant_send_capture(*context);
  // The missing "read" shows that a failed keystroke ends the capture, leaving whatever text was
  // on the pasteboard unused.
  EXPECT_THAT(recorder.calls(), ElementsAre("stash", "copy"));
}

TEST_F(ShortcutActionsTest, ACustomCommandShowsTheLauncherFirstThenReachesThePage) {
  activate_custom_command_via_shortcut_impl(*context, "c0ffee00-0000-4000-8000-000000000001");
  drain();
  EXPECT_TRUE(main()->is_visible());
  // These lines come from the toggle, so they prove that the hidden launcher was opened through it
  // and not shown directly.
  EXPECT_EQ(out.str(), "[PRESS] ⌥ Space\nThe default realm ID is None\n");
  EXPECT_THAT(acts(), ElementsAre("activate_custom_command_via_shortcut "
                                  "{\"custom_command\":{\"command\":{\"id\":\"c0ffee00-0000-4000-8000-000000000001\"},"
                                  "\"success\":true}}"));

  // Visible: no toggle; a command that is gone reaches the page as its
  // failure reply.
  activate_custom_command_via_shortcut_impl(*context, "gone");
  EXPECT_TRUE(main()->is_visible());
  // The lookup's failure reply is forwarded unchanged under "custom_command", so the page has to
  // check "success" itself.
  EXPECT_EQ(acts().back(),
            "activate_custom_command_via_shortcut "
            "{\"custom_command\":{\"message\":\"Command not found\",\"success\":false}}");
}

}  // namespace
}  // namespace window
