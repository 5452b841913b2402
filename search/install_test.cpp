#include <gtest/gtest.h>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "search/search.h"

namespace search {
namespace {

TEST(SearchInstall, TheSetupBuildsTheSynonymTable) {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{runtime::testing::test_shell(), databases, application_settings::APP_SETTINGS,
                             changes, registry, runtime::blocking_pool(), lifecycle, [] {}, {}, {}};
  install_search(services);
  EXPECT_EQ(lifecycle.steps(runtime::Phase::AfterSetup), std::vector<std::string>{"number words"});
  lifecycle.run(runtime::Phase::AfterSetup);
  EXPECT_NE(synonyms_of(synonym_table(), "1"), nullptr);
}

}  // namespace
}  // namespace search
