/*
 * Runs position_launcher_stand_in against a fake shell whose only window is "main" and checks that
 * show, then focus, happen no sooner than 30 ms after the call. The fake shell's pending work runs
 * only when the test calls run_pending, so the test itself plays the main thread.
 */
#include "runtime/launcher_toggle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/shell/fake_shell.h"
#include "runtime/test_shell.h"

namespace runtime {
namespace {

using platform::shell::WindowOp;

TEST(PositionLauncherStandIn, ShowsAndFocusesMainOnTheMainThreadAfterThePause) {
  platform::shell::FakeShell shell(runtime::testing::builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  const auto asked = std::chrono::steady_clock::now();
  position_launcher_stand_in(shell);
  // Nothing happens at once: the caller's reply goes first.
  EXPECT_EQ(shell.run_pending(), 0u);
  // The limit only bounds the wait: a show that never comes ends in failed checks instead of a
  // hang.
  const auto limit = asked + std::chrono::seconds(5);
  while (!shell.window("main")->is_visible() && std::chrono::steady_clock::now() < limit) {
    shell.run_pending();
    std::this_thread::yield();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(30));
  auto ops = shell.window_ops();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].op.kind, WindowOp::Kind::Show);
  EXPECT_EQ(ops[1].op.kind, WindowOp::Kind::Focus);
  EXPECT_EQ(ops[0].thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace runtime
