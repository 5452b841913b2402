#include <gtest/gtest.h>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "commands/test_request.h"
#include "files/files.h"
#include "mdb/databases.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"

namespace files {
namespace {

TEST(FilesInstall, BindsTheIgnoreFileCommandsAndTheContentPass) {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{runtime::testing::test_shell(), databases, application_settings::APP_SETTINGS,
                             changes, registry, runtime::blocking_pool(), lifecycle, [] {}};
  install_files(services);
  EXPECT_EQ(lifecycle.steps(runtime::Phase::AfterMount), std::vector<std::string>{"file content extraction"});

  platform::testing_support::TempTree tree;
  platform::paths().set_override(platform::Folder::AppData, tree.root());
  for (const char* command : {"load_vantrel_ignore_file", "save_vantrel_ignore_file"}) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request(command, {{"content", "x"}}, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << command << ": " << answer->text;
  }
  platform::paths().set_override(platform::Folder::AppData, std::nullopt);
}

}  // namespace
}  // namespace files
