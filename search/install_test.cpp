/*
 * Runs install_search on test services and checks the result from outside, through the lifecycle
 * steps and dispatched commands. One test runs the setup phase and expects the table and the
 * handlers to be in place; the other sends a usage update and follows it through the pool into a
 * history file under a temporary folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"
#include "search/command_history.h"
#include "search/match_snippets.h"
#include "search/search.h"
#include "search/search_mods.h"
#include "search/synonym_table.h"

namespace search {
namespace {

TEST(SearchInstall, TheSetupBuildsTheSynonymTable) {
  commands::testing::TestServices installed;
  install_search(installed.services);
  // The comparison covers order as well as names: the worker step has to stand before the download
  // step, whose context holds the function that asks the worker.
  EXPECT_EQ(installed.lifecycle.steps(runtime::Phase::AfterSetup),
            (std::vector<std::string>{"number words", "calculator worker", "calculator engine download"}));
  installed.lifecycle.run(runtime::Phase::AfterSetup);
  EXPECT_NE(synonyms_of(synonym_table(), "1"), nullptr);

  // The search and calculator commands answer (no placeholder).
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(
      installed.registry.dispatch(commands::testing::make_request("clear_soulver", nlohmann::json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->text, "null");
  auto evaluated = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(
      installed.registry.dispatch(commands::testing::make_request("soulver_query", {{"query", "1+1"}}, evaluated)));
  ASSERT_TRUE(evaluated->wait());
  // Only the reply itself is tested: it is a JSON null, not the sum 2.
  EXPECT_EQ(evaluated->text, "null");
  EXPECT_TRUE(installed.services.load_search_mods.bound());
  EXPECT_TRUE(installed.registry.bound("recent_realm_docs"));
}

TEST(SearchInstall, AQuietUpdateReachesTheHistoryFileThroughTheUsageTask) {
  platform::testing_support::TempTree app_data;
  // Set before any command runs, so that the history is read and written in the temporary tree
  // instead of the user's own folder.
  platform::paths().set_override(platform::Folder::AppData, app_data.root());
  commands::testing::TestServices installed;
  install_search(installed.services);
  // The usage task writes the history through the item index's hook, which
  // the program's wiring binds to the search's file.
  items::append_command_history().bind([](const nlohmann::json& item) { (void)append_command_history(item); });

  // EXPECT is used here because a fatal ASSERT can't stand in a lambda that returns a value.
  auto call = [&installed](const std::string& name, nlohmann::json args) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(installed.registry.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->text;
  };
  EXPECT_EQ(call("quietly_update_command", {{"item", {{"kind", "N/A"}, {"name", "Clipboard History"}}}}), "null");
  // The task runs on the blocking pool; the reply does not wait for it.
  nlohmann::json history;
  // Polls up to 500 times with 10 ms between tries, so about five seconds at least pass before the
  // size check below fails.
  for (int i = 0; i < 500; ++i) {
    history = nlohmann::json::parse(call("load_command_history", nlohmann::json::object()));
    if (!history.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["name"], "Clipboard History");
  // The history holds the id as an integer, while the delete command is sent it as text.
  EXPECT_EQ(call("delete_command_history_item", {{"id", std::to_string(history[0]["id"].get<std::int64_t>())}}),
            R"({"success":true})");
  EXPECT_EQ(call("update_command_history", nlohmann::json::object()), "null");
  // Takes the override back, so that later tests in the process don't look in this test's tree.
  platform::paths().set_override(platform::Folder::AppData, std::nullopt);
}

}  // namespace
}  // namespace search
