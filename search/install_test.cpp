#include <gtest/gtest.h>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "commands/test_request.h"
#include "search/search.h"
#include "window/window.h"

namespace search {
namespace {

TEST(SearchInstall, TheSetupBuildsTheSynonymTable) {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{runtime::testing::test_shell(), databases, application_settings::APP_SETTINGS,
                             changes, registry, runtime::blocking_pool(), lifecycle, [] {}};
  install_search(services);
  EXPECT_EQ(lifecycle.steps(runtime::Phase::AfterSetup),
            (std::vector<std::string>{"number words", "calculator worker", "calculator engine download"}));
  lifecycle.run(runtime::Phase::AfterSetup);
  EXPECT_NE(synonyms_of(synonym_table(), "1"), nullptr);

  // The search and calculator commands answer (no placeholder) and the launcher's
  // search-mod clearing is bound.
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request("clear_soulver", nlohmann::json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->text, "null");
  auto evaluated = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request("soulver_query", {{"query", "1+1"}}, evaluated)));
  ASSERT_TRUE(evaluated->wait());
  EXPECT_EQ(evaluated->text, "null");
  EXPECT_TRUE(window::window_hooks().clear_search_mod_output.bound());
  EXPECT_TRUE(search_hooks().close_file_preview.bound());
}

}  // namespace
}  // namespace search
