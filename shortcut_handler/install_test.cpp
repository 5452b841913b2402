/*
 * Checks that installing alone makes the commands answer, with a refusal for one that needs the
 * hot keys.
 */
#include <gtest/gtest.h>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "shortcut_handler/shortcut_handler.h"

namespace shortcut_handler {
namespace {

TEST(InstallShortcutHandler, BindsTheCommands) {
  commands::testing::TestServices installed;
  // bind_hot_keys is not called in this test, so the hot-key hook stays empty.
  install_shortcut_handler(installed.services);

  // Until the hot keys are bound the editing commands refuse.
  auto answer = std::make_shared<commands::testing::Answer>();
  installed.registry.dispatch(commands::testing::make_request("unregister_shortcut", {{"name", "vantrelAI"}}, answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->value(), (nlohmann::json{{"message", kHotKeysUnbound}, {"success", false}}));
}

}  // namespace
}  // namespace shortcut_handler
