/*
 * Checks when the lifecycle's phases run and what the callers see of it. The first test sends
 * events through a fake shell and records steps and callbacks in one list, so their order shows.
 * The second sends the mount command through the registry twice and looks at the flag, the replies
 * and the number of step runs.
 */
#include "app/lifecycle_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "platform/shell/fake_shell.h"
#include "runtime/cells.h"
#include "window/window.h"

namespace app {
namespace {

using platform::shell::RunEvent;
using Kind = platform::shell::RunEvent::Kind;

TEST(LifecycleEvents, ReadyRunsTheReadyStepsOnceBeforeTheCallback) {
  runtime::Lifecycle lifecycle;
  std::vector<std::string> seen;
  lifecycle.add(runtime::Phase::Ready, "keybindings", [&] { seen.push_back("step"); });
  // Belongs to another phase, so "mount step" must stay out of the list: Ready may not start it.
  lifecycle.add(runtime::Phase::AfterMount, "indexing", [&] { seen.push_back("mount step"); });
  platform::shell::FakeShell shell(platform::shell::AppBuilder{},
                                   run_event_phases(lifecycle, [&](platform::shell::AppHandle&, const RunEvent& e) {
                                     seen.push_back(e.kind == Kind::Ready ? "callback ready" : "callback other");
                                   }));
  ASSERT_TRUE(shell.start());  // raises Ready
  EXPECT_EQ(seen, (std::vector<std::string>{"step", "callback ready"}));

  // The second Ready adds "callback ready" but no second "step", and Reopen adds only "callback
  // other", so the list grows from two entries to four.
  shell.raise_run_event(RunEvent::of(Kind::Ready));
  shell.raise_run_event(RunEvent::of(Kind::Reopen));
  EXPECT_EQ(seen, (std::vector<std::string>{"step", "callback ready", "callback ready", "callback other"}));
}

TEST(LifecycleEvents, TheFirstMountRunsTheAfterMountStepsAndEveryCallRepliesNull) {
  commands::testing::TestServices installed;
  // The flags must exist before the command is dispatched, because the "ui mounted" step looks
  // them up when it runs.
  auto& flags = installed.services.state.make<window::LauncherFlags>();
  bind_lifecycle_events(installed.services);
  std::vector<bool> mounted_seen;
  installed.lifecycle.add(runtime::Phase::AfterMount, "post-mount thread",
                          [&] { mounted_seen.push_back(flags.ui_mounted.load(std::memory_order_acquire)); });

  for (int call = 0; call < 2; ++call) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(
        installed.registry.dispatch(commands::testing::make_request("vantrel_ui_mount_complete", nullptr, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok);  // the placeholder would reject
    EXPECT_EQ(answer->text, "null");
  }
  // One entry after two calls shows that the phase ran once; its value, true, shows that the flag
  // was set before this later step read it.
  EXPECT_EQ(mounted_seen, std::vector<bool>{true});
  EXPECT_TRUE(flags.ui_mounted.load());
}

}  // namespace
}  // namespace app
