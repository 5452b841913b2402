#include <gtest/gtest.h>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "search/search.h"
#include "window/window.h"

namespace search {
namespace {

TEST(SearchInstall, TheSetupBuildsTheSynonymTable) {
  commands::testing::TestServices installed;
  install_search(installed.services);
  EXPECT_EQ(installed.lifecycle.steps(runtime::Phase::AfterSetup),
            (std::vector<std::string>{"number words", "calculator worker", "calculator engine download"}));
  installed.lifecycle.run(runtime::Phase::AfterSetup);
  EXPECT_NE(synonyms_of(synonym_table(), "1"), nullptr);

  // The search and calculator commands answer (no placeholder) and the launcher's
  // search-mod clearing is bound.
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(
      installed.registry.dispatch(commands::testing::make_request("clear_soulver", nlohmann::json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->text, "null");
  auto evaluated = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(
      installed.registry.dispatch(commands::testing::make_request("soulver_query", {{"query", "1+1"}}, evaluated)));
  ASSERT_TRUE(evaluated->wait());
  EXPECT_EQ(evaluated->text, "null");
  EXPECT_TRUE(window::window_hooks().clear_search_mod_output.bound());
  EXPECT_TRUE(search_hooks().close_file_preview.bound());
}

}  // namespace
}  // namespace search
