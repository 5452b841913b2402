#include "integrations/in_app_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "platform/shell/fake_shell.h"
#include "runtime/test_shell.h"

namespace integrations {
namespace {

using commands::testing::Answer;
using nlohmann::json;
using platform::shell::FakeShell;
using platform::shell::WindowOp;

// Through the dispatcher: null at once, the address to the system opener.
TEST(WebSearchCommand, RepliesNullAndOpensTheSearchAddress) {
  application_settings::SettingsCell settings;
  settings.set(application_settings::ApplicationSettings{});
  commands::testing::TestServices installed(runtime::testing::test_shell(), settings);
  install_integrations(installed.services);
  std::mutex mutex;
  std::vector<std::string> opened;
  browser_window_hooks().open_with_system_opener.bind([&](const std::string& target) {
    std::lock_guard lock(mutex);
    opened.push_back(target);
  });
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(installed.registry.dispatch(
      commands::testing::make_request("search_with_default_web_browser", {{"searchQuery", "a b&c"}}, answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (!opened.empty() || std::chrono::steady_clock::now() > limit) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.google.com/search?q=a+b%26c"});
}

TEST(ApplyMainWindowAction, HidesTheLauncherPanelWhenThereIsOne) {
  FakeShell shell(runtime::testing::builder_with({"main", "settings"}));
  ASSERT_TRUE(shell.start());
  apply_main_window_action(shell);
  std::vector<std::string> ops;
  for (const auto& record : shell.window_ops()) ops.push_back(record.window + " " + to_string(record.op.kind));
  EXPECT_EQ(ops, std::vector<std::string>{"main " + std::string(to_string(WindowOp::Kind::Hide))});

  FakeShell without_main(runtime::testing::builder_with({"settings"}));
  ASSERT_TRUE(without_main.start());
  apply_main_window_action(without_main);
  EXPECT_TRUE(without_main.window_ops().empty());
}

}  // namespace
}  // namespace integrations
