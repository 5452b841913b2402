/*
 * Drives the application commands end to end: a request goes through the registry to its bound
 * handler, and the answer and the captured stdout come back together as one Reply. The fixture
 * binds no handlers, so a test that dispatches must install or bind them first. The marker cases
 * skip the registry and call the check directly with their own stream.
 */
#include "settings/app_info_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "application_settings/test_environment.h"
#include "commands/test_request.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "settings/settings.h"
#include "sorvane-common/json.h"

namespace settings {
namespace {

using nlohmann::json;

class AppInfoCommandsTest : public application_settings::SettingsEnvTest {
 protected:
  platform::shell::FakeShell shell{runtime::testing::builder_with({})};
  mdb::Databases databases;
  application_settings::SettingsCell cell;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  // Built from the members above, so it must stay declared after them: C++ constructs members in
  // declaration order and destroys them in reverse.
  runtime::Services services{shell, databases, cell, changes, registry, runtime::blocking_pool(), lifecycle, [] {}, {}};

  // What the page receives, and what the call printed.
  struct Reply {
    bool ok;
    std::string text;
    std::string printed;
  };
  Reply call(const std::string& name) {
    // Shared with the request, so the answer can still be filled in after dispatch has returned.
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, json::object(), answer)));
    // The capture ends before the wait, so only what is printed during dispatch is sure to be in
    // it.
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->text, printed};
  }
};

// Installed as the program installs it: every command answers from its real
// handler, none with the placeholder.
TEST_F(AppInfoCommandsTest, InstalledCommandsGiveTheirRealAnswers) {
  install_settings(services);
  // The cell starts without a record, and get_user_settings would reply with an error until one is
  // set.
  ASSERT_TRUE(cell.set(application_settings::default_app_settings()));
  EXPECT_EQ(call("get_vantrel_version").text, R"("v0.9.42")");
  EXPECT_EQ(call("get_vantrel_app_info").text, R"({"version":"0.9.42"})");
  // The pair depends on its order: the first call creates the marker that the second one finds.
  EXPECT_EQ(call("check_for_whats_new").text, "true");
  EXPECT_EQ(call("check_for_whats_new").text, "false");
  EXPECT_TRUE(std::filesystem::is_regular_file(data / ".noupdate"));
  auto settings = call("get_user_settings");
  ASSERT_TRUE(settings.ok);
  // The count covers the whole record, so adding or removing a settings key changes it here and in
  // the last test.
  EXPECT_EQ(json::parse(settings.text).size(), 106u);

  auto restart = call("install_update");
  EXPECT_EQ(restart.printed, "Restarting to install new version of Vantrel\n");
  EXPECT_EQ(shell.restarts(), 1);
  // The real shell replaces the process; the fake returns, and the request
  // dropped unanswered is rejected by its guard.
  EXPECT_FALSE(restart.ok);
  EXPECT_EQ(restart.text, R"("Command install_update ended without a reply")");
}

TEST_F(AppInfoCommandsTest, WhatsNewMarker) {
  const auto marker_file = data / ".noupdate";
  struct Case {
    const char* name;
    WhatsNewMarker marker;
    std::vector<bool> replies;  // of successive calls
    std::string printed;        // by the first call
  };
  auto real = application_whats_new_marker();
  // Each failing case replaces one function and keeps the real other one. With no marker made, the
  // check answers true twice; with no path, it answers false before create is reached.
  const std::vector<Case> cases = {
      {"fresh folder", real, {true, false, false}, ""},
      {"marker cannot be made",
       {real.path,
        [](const std::filesystem::path&) -> sorvane::Result<void> { return sorvane::err("Permission denied"); }},
       {true, true},
       "Failed to create .noupdate file: Permission denied\n"},
      {"path unresolvable",
       {[]() -> sorvane::Result<std::filesystem::path> { return sorvane::err("Home directory could not be found"); },
        real.create},
       {false, false},
       "Failed to resolve .noupdate path: Home directory could not be found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a marker behind, which would turn the next case's first answer from
    // true to false.
    std::filesystem::remove(marker_file);
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
      std::ostringstream out;
      EXPECT_EQ(check_for_whats_new(c.marker, out), c.replies[i]) << i;
      // Later calls are checked for their answer only; a failing case prints its line again on
      // each of them.
      if (i == 0) {
        EXPECT_EQ(out.str(), c.printed);
      }
    }
  }
}

TEST_F(AppInfoCommandsTest, UserSettingsHoldEveryKeyAndWaitForTheRecord) {
  // The cell is still empty here, so the first request takes the error path.
  bind_app_info_commands(services);
  auto before = call("get_user_settings");
  // The failure is carried in the reply's body, so the request itself counts as answered.
  EXPECT_TRUE(before.ok);
  EXPECT_EQ(before.text, R"({"message":"APP_SETTINGS not initialized","success":false})");
  EXPECT_EQ(before.printed, "ERR_MESSAGE: APP_SETTINGS not initialized\n");

  auto record = application_settings::default_app_settings();
  record.calcEnabled = false;
  ASSERT_TRUE(cell.set(record));
  auto reply = json::parse(call("get_user_settings").text);
  // Comparing with the converted record checks all the values at once, not just the one changed
  // above.
  EXPECT_EQ(reply, *application_settings::settings_to_json(record));
  EXPECT_EQ(reply.size(), 106u);
  EXPECT_EQ(reply["calcEnabled"], false);
  // Defaults are replied too.
  EXPECT_TRUE(reply.contains("defaultRealm"));
}

}  // namespace
}  // namespace settings
