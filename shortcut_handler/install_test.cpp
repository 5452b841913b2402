#include <gtest/gtest.h>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/test_request.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "shortcut_handler/shortcut_handler.h"

namespace shortcut_handler {
namespace {

TEST(InstallShortcutHandler, BindsTheCommandsAndRepairsTheFileAtReady) {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{runtime::testing::test_shell(), databases, application_settings::APP_SETTINGS, changes,
                             registry, runtime::blocking_pool(), lifecycle, [] {}};
  install_shortcut_handler(services);

  EXPECT_EQ(lifecycle.steps(runtime::Phase::Ready), std::vector<std::string>{"keybindings"});
  // Until the hot keys are bound the editing commands refuse.
  auto answer = std::make_shared<commands::testing::Answer>();
  registry.dispatch(commands::testing::make_request("unregister_shortcut", {{"name", "vantrelAI"}}, answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->value(), (nlohmann::json{{"message", kHotKeysUnbound}, {"success", false}}));
}

}  // namespace
}  // namespace shortcut_handler
