// The emoji paste on the desktop's clipboard and keyboard: the pasteboard
// peer's focused text entry receives the emoji through the real Control+V,
// and the user's text is on the clipboard again afterwards.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "clipboard/emoji.h"
#include "commands/test_request.h"
#include "platform/main_loop_test_support.h"
#include "platform/pasteboard_peer_support.h"
#include "platform/x11_test_support.h"
#include "runtime/task_pool.h"

namespace clipboard {
namespace {

TEST(PasteEmojiOnTheDesktop, TheFocusedEntryReceivesTheEmojiAndTheUsersTextComesBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));

  platform::Pasteboard& pasteboard = platform::general_pasteboard();
  ASSERT_TRUE(pasteboard.write_text("the user's text"));
  platform::Peer peer(PASTEBOARD_PEER, {"entry"});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.next_line(), "ready");

  // The pause lasts until the entry has shown the paste: on a busy machine
  // the fixed 75 ms could end before the peer asked for the clipboard.
  std::atomic<bool> pasted{false}, restored{false};
  std::ostringstream err;
  ClipboardLock lock;
  ClipboardState state;
  {
    runtime::TaskPool pool;
    EmojiContext context;
    context.pasteboard = &pasteboard;
    context.lock = &lock;
    context.state = &state;
    context.err = &err;
    context.hide_panel = [] { return true; };
    context.pause = [&] {
      for (int i = 0; i < 1000 && !pasted.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    context.spawn = [&](std::function<void()> task) {
      pool.spawn([&restored, task = std::move(task)] {
        task();
        restored = true;
      });
    };
    commands::CommandRegistry registry;
    bind_emoji_commands(registry, std::move(context));
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(
        registry.dispatch(commands::testing::make_request("paste_emoji_text", {{"emoji", "👍🏽"}}, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->text, "null");

    EXPECT_EQ(peer.next_line(), "entry:👍🏽");
    pasted = true;
    ASSERT_TRUE(platform::test_support::pump_main_loop_until([&] { return restored.load(); }));
  }
  EXPECT_EQ(pasteboard.read_text(), "the user's text");
  EXPECT_EQ(err.str().find("error"), std::string::npos) << err.str();
  EXPECT_TRUE(peer.ended_well());
  g_main_context_release(g_main_context_default());
}

}  // namespace
}  // namespace clipboard
