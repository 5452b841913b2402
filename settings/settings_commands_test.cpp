/*
 * Runs the settings commands through the command registry and compares the exact reply text, so
 * that key order and compact form count as well. The installed services, their cell and the test
 * shell are shared by the whole process, so a record or window left by one test can be present in
 * the next. The tests therefore put the state they depend on in place first. The file and the
 * record in memory are checked as separate sources.
 */
#include "settings/settings_commands.h"

#include <gtest/gtest.h>

#include "settings/settings_test_support.h"

#include "settings/settings_file.h"
#include "runtime/test_shell.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/test_environment.h"
#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "settings/update_app_setting.h"
#include "sorvane-common/json.h"

namespace settings {
namespace {

using testing::settings_cell;
using nlohmann::json;

class SettingsCommandsTest : public application_settings::SettingsEnvTest {
 protected:
  // The reply text of one dispatched call, and what it printed.
  std::pair<std::string, std::string> call(const std::string& name, json payload = json::object()) {
    // The answer is held by shared pointer because the request needs it during the dispatch and
    // the test reads it afterwards.
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(
        testing::settings_registry().dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    // Capture ends before the wait for the answer, so `printed` holds only what was written to
    // stdout by the time dispatch returned.
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << answer->text;
    return {answer->text, printed};
  }
};

TEST_F(SettingsCommandsTest, ReadSettingsFileAsStored) {
  const auto path = *settings::settings_file_path();
  const std::string defaults = sorvane::write_json_compact(
      *application_settings::settings_to_json(application_settings::default_app_settings()));
  struct Case {
    std::optional<std::string> file;  // none: no file
    std::string reply;
    bool error_line;
  };
  // The third case shows that valid JSON need not be an object to pass through. In the fourth,
  // "extra" comes out before "safari" although the file has them the other way round, because
  // nlohmann::json keeps object keys sorted.
  const std::vector<Case> cases = {
      {std::nullopt, R"({"current_settings":{},"success":true})", false},
      {"not json", R"({"current_settings":)" + defaults + R"(,"success":true})", true},
      {"[1, 2]", R"({"current_settings":[1,2],"success":true})", false},
      {R"({"safari": true, "extra": 1})", R"({"current_settings":{"extra":1,"safari":true},"success":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(none)"));
    // Removing the file first makes the case without one real and keeps the previous case's text
    // from being read again.
    std::filesystem::remove(path);
    if (c.file) write_file(path, *c.file);
    auto [text, printed] = call("read_vantrel_settings_file");
    EXPECT_EQ(text, c.reply);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(printed.rfind("ERR loading application settings -- ", 0) == 0, c.error_line) << printed;
  }
}

TEST_F(SettingsCommandsTest, LoadAppSettingsShowsTheRecordInMemory) {
  auto record = application_settings::default_app_settings();
  // The shared cell may already hold a record from another test, so the result of set is not
  // relied on: the write that follows puts the defaults in place either way.
  settings_cell().set(record);
  **settings_cell().write() = record;
  call("update_app_setting", json{{"settingName", "safari"}, {"newValue", true}});
  record.safari = true;
  auto [text, printed] = call("load_app_settings");
  EXPECT_EQ(text, *application_settings::write_settings_compact(record));
  // The file shows it only after a save point.
  EXPECT_EQ(call("read_vantrel_settings_file").first, R"({"current_settings":{},"success":true})");
}

TEST_F(SettingsCommandsTest, SettingsWindow) {
  auto& shell = runtime::testing::test_shell();
  EXPECT_EQ(call("open_settings_interface").first, R"({"settings_v2":true})");

  int opened = 0;
  auto& services = testing::installed_settings().services;
  services.open_settings_window.bind([&] { ++opened; });
  EXPECT_EQ(call("open_settings_v2").first, "null");
  EXPECT_EQ(opened, 1) << "opens whether or not window main exists";

  // With window "main": it is hidden first.
  platform::shell::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.visible = true;
  // The shell is shared by the process, so "main" may already exist and is created only when
  // absent.
  if (!shell.window("main")) {
    ASSERT_TRUE(shell.create_window(main));
  }
  shell.run_pending();
  EXPECT_EQ(call("open_settings_v2").first, "null");
  shell.run_pending();
  // The bound opener merely counts and touches no window, so the last recorded operation is
  // expected to be the command's hide.
  auto ops = shell.window_ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back().window, "main");
  EXPECT_EQ(ops.back().op.kind, platform::shell::WindowOp::Kind::Hide);
}

}  // namespace
}  // namespace settings
