#include "app/lifecycle_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "commands/test_request.h"
#include "mdb/databases.h"
#include "platform/shell/fake_shell.h"
#include "runtime/cells.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"

namespace app {
namespace {

using platform::shell::RunEvent;
using Kind = platform::shell::RunEvent::Kind;

TEST(LifecycleEvents, ReadyRunsTheReadyStepsOnceBeforeTheCallback) {
  runtime::Lifecycle lifecycle;
  std::vector<std::string> seen;
  lifecycle.add(runtime::Phase::Ready, "keybindings", [&] { seen.push_back("step"); });
  lifecycle.add(runtime::Phase::AfterMount, "indexing", [&] { seen.push_back("mount step"); });
  platform::shell::FakeShell shell(platform::shell::AppBuilder{},
                                   run_event_phases(lifecycle, [&](platform::shell::AppHandle&, const RunEvent& e) {
                                     seen.push_back(e.kind == Kind::Ready ? "callback ready" : "callback other");
                                   }));
  ASSERT_TRUE(shell.start());  // raises Ready
  EXPECT_EQ(seen, (std::vector<std::string>{"step", "callback ready"}));

  shell.raise_run_event(RunEvent::of(Kind::Ready));
  shell.raise_run_event(RunEvent::of(Kind::Reopen));
  EXPECT_EQ(seen, (std::vector<std::string>{"step", "callback ready", "callback ready", "callback other"}));
}

TEST(LifecycleEvents, TheFirstMountRunsTheAfterMountStepsAndEveryCallRepliesNull) {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{runtime::testing::test_shell(),
                             databases,
                             application_settings::APP_SETTINGS,
                             changes,
                             registry,
                             runtime::blocking_pool(),
                             lifecycle,
                             [] {}};
  bind_lifecycle_events(services);
  std::vector<bool> mounted_seen;
  lifecycle.add(runtime::Phase::AfterMount, "post-mount thread",
                [&] { mounted_seen.push_back(runtime::UI_MOUNTED.load(std::memory_order_acquire)); });
  runtime::UI_MOUNTED = false;

  for (int call = 0; call < 2; ++call) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request("vantrel_ui_mount_complete", nullptr, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok);  // the placeholder would reject
    EXPECT_EQ(answer->text, "null");
  }
  EXPECT_EQ(mounted_seen, std::vector<bool>{true});
  EXPECT_TRUE(runtime::UI_MOUNTED.load());
  runtime::UI_MOUNTED = false;
}

}  // namespace
}  // namespace app
