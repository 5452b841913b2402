#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/system_commands.h"
#include "clipboard/clipboard.h"
#include "commands/test_request.h"
#include "commands/test_services.h"
#include "runtime/call_recorder_test_support.h"

namespace builtins {
namespace {

// The program's system commands reach the services the setup built: the
// shutdown and the update check run on the pool for their items.
TEST(BuiltinsInstall, TheSystemCommandsRunOnThePoolOverTheProgramsServices) {
  runtime::testing::CallRecorder calls;
  {
    commands::testing::TestServices installed;
    installed.services.shutdown = [&] { calls.record("shutdown"); };
    installed.services.state.make<clipboard::ClipboardState>();
    installed.services.check_for_updates = [&] {
      calls.record("update check");
      return sorvane::Result<void>(sorvane::ok());
    };
    install_builtins(installed.services);
    const auto run = installed.services.run_builtin_system_command.get();
    run({{"name", "Quit Vantrel"}, {"origin", "vantrel"}, {"kind", "Command"}});
    run({{"name", "Quit Vantrel"}, {"origin", "user"}, {"kind", "Command"}});
    run({{"name", "Check for updates"}, {"origin", "vantrel"}, {"kind", "Command"}});
  }  // the pool ends once its tasks have run
  auto seen = calls.calls();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"shutdown", "update check"}));
}

// activate is the program's own, no longer the placeholder: the launcher's
// own application row answers null and starts nothing.
TEST(BuiltinsInstall, BindsActivate) {
  commands::testing::TestServices installed;
  installed.services.state.make<clipboard::ClipboardState>();
  install_builtins(installed.services);
  auto answer = std::make_shared<commands::testing::Answer>();
  const nlohmann::json item = {{"kind", "Application"}, {"name", "Vantrel"}, {"bundleID", "com.vantrel.macos"}};
  ASSERT_TRUE(
      installed.registry.dispatch(commands::testing::make_request("activate", {{"act", {{"object", item}}}}, answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok) << answer->text;
  EXPECT_EQ(answer->text, "null");
}

}  // namespace
}  // namespace builtins
