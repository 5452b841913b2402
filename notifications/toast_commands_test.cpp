#include "notifications/toast_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "runtime/notices.h"
#include "runtime/test_shell.h"

namespace notifications {
namespace {

using nlohmann::json;

// notification_ready through a dispatcher, over the process-wide notice
// queue and the process-wide test shell.
TEST(ToastCommands, NotificationReadySendsTheWaitingNoticesAndRepliesNull) {
  commands::CommandRegistry registry;
  bind_toast_commands(registry);
  auto& shell = runtime::testing::test_shell();
  auto shown = [&] {
    std::vector<std::string> texts;
    for (const auto& e : shell.emitted()) {
      if (e.event == "notification-show") texts.push_back(e.payload.get<std::string>());
    }
    return texts;
  };
  const auto before = shown().size();
  for (const char* text : {"one", "two", "one"}) runtime::emit_notification(text);
  for (int round = 0; round < 2; ++round) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request("notification_ready", json::object(), answer)));
    shell.run_pending();
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->text, "null");
    auto texts = shown();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()),
              (std::vector<std::string>{"one", "two", "one"}));
  }
}

}  // namespace
}  // namespace notifications
