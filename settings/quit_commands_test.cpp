/*
 * Sends the quit command through the settings registry and checks the reply, the printed output
 * and the exit code, once with a writable settings file and once without. The registry, cell and
 * shell come from support functions and not from the fixture, so each test stores the record it
 * needs before dispatching.
 */
#include "settings/quit_commands.h"

#include <gtest/gtest.h>

#include "settings/settings_test_support.h"

#include "runtime/test_shell.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/test_environment.h"
#include "commands/dispatcher.h"
#include "commands/test_request.h"

namespace settings {
namespace {

using testing::settings_cell;

class QuitFromOnboardingTest : public application_settings::SettingsEnvTest {};

TEST_F(QuitFromOnboardingTest, SavesRepliesNullAndExits) {
  auto& shell = runtime::testing::test_shell();
  auto record = application_settings::default_app_settings();
  record.onboardingComplete = false;
  record.retypeDelay = 12;
  ASSERT_TRUE(settings_cell().set(record));

  auto answer = std::make_shared<commands::testing::Answer>();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(testing::settings_registry().dispatch(
      commands::testing::make_request("quit_from_onboarding", nlohmann::json::object(), answer)));
  const std::string printed = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(printed, "Vantrel Settings saved successfully\n");
  // The file must equal what the writer makes of the same record, which covers every written field
  // and not only the two changed above.
  EXPECT_EQ(read_file(data / "settings.json"), application_settings::write_settings_json(record).value());
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(QuitFromOnboardingTest, UnwritableFileStillRepliesAndExits) {
  auto& shell = runtime::testing::test_shell();
  settings_cell().set(application_settings::default_app_settings());
  // A directory in the file's place makes the write fail whatever rights the user running the test
  // has.
  std::filesystem::create_directory(data / "settings.json");

  auto answer = std::make_shared<commands::testing::Answer>();
  ::testing::internal::CaptureStdout();
  testing::settings_registry().dispatch(
      commands::testing::make_request("quit_from_onboarding", nlohmann::json::object(), answer));
  // The success line must be missing here, since nothing was saved.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(shell.exit_code(), 0);
}

}  // namespace
}  // namespace settings
