/*
 * Runs shutdown_app against a settings cell and a data folder made for each test, then compares
 * the printed text, the saved file and the exit code requested from the test shell. The cell holds
 * what is saved, and record holds what is expected, so a test that changes the cell repeats the
 * change on record before comparing.
 */
#include "app/shutdown.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/lifecycle.h"
#include "runtime/test_shell.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/application_settings.h"
#include "application_settings/test_environment.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using application_settings::ApplicationSettings;

class ShutdownTest : public application_settings::SettingsEnvTest {
 protected:
  // The base class goes first because it prepares the environment that the tests use.
  void SetUp() override {
    SettingsEnvTest::SetUp();
    record = application_settings::default_app_settings();
    record.popToRoot = 4321;
    ASSERT_TRUE(cell.set(record));
    runtime::testing::test_shell();
  }

  // Expected text comes from the settings writer itself, so the comparisons cover the whole file
  // without spelling out its format.
  std::string text_of(const ApplicationSettings& r) const {
    return application_settings::write_settings_json(r).value();
  }

  ApplicationSettings record;
  application_settings::SettingsCell cell;
  runtime::Lifecycle lifecycle;
  std::ostringstream out, err;
};

TEST_F(ShutdownTest, SavesTheRecordAndExitsWithZero) {
  shutdown_app(lifecycle, {&out, &err, &cell});
  EXPECT_EQ(out.str(), "Shutting down Vantrel ...\nVantrel Settings saved successfully\nLong live the king!\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(read_file(data / "settings.json"), text_of(record));
  EXPECT_EQ(runtime::testing::test_shell().exit_code(), 0);
}

// The BeforeQuit steps run once the quit has begun and before the save, so
// what a step changes in the record is saved.
TEST_F(ShutdownTest, BeforeQuitStepsRunBeforeTheSave) {
  std::vector<std::string> seen;
  lifecycle.add(runtime::Phase::BeforeQuit, "last change", [&] {
    // Captures the output as it stands during the step: only the first line may be there, and no
    // file yet.
    seen.push_back(out.str());
    seen.push_back(fs::exists(data / "settings.json") ? "saved" : "not saved");
    // The write guard is a temporary that ends with this statement. Held any longer, it would
    // block the save, which waits for the read lock.
    cell.write().value()->popToRoot = 7;
  });
  shutdown_app(lifecycle, {&out, &err, &cell});
  EXPECT_EQ(seen, (std::vector<std::string>{"Shutting down Vantrel ...\n", "not saved"}));
  record.popToRoot = 7;
  EXPECT_EQ(read_file(data / "settings.json"), text_of(record));
  EXPECT_EQ(runtime::testing::test_shell().exit_code(), 0);
}

TEST_F(ShutdownTest, UnwritableFileStillExitsWithZero) {
  fs::create_directory(data / "settings.json");  // root may write anywhere, but not over a folder
  shutdown_app(lifecycle, {&out, &err, &cell});
  EXPECT_EQ(out.str(), "Shutting down Vantrel ...\nLong live the king!\n");
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // system's error text open.
  EXPECT_EQ(err.str().rfind("Failed to write settings to disk: ", 0), 0u) << err.str();
  EXPECT_TRUE(fs::is_directory(data / "settings.json"));
  EXPECT_EQ(runtime::testing::test_shell().exit_code(), 0);
}

TEST_F(ShutdownTest, WaitsForAWriterAndSavesItsChange) {
  // Signals that the write lock is held. Without it shutdown_app could take the lock first and
  // save 4321.
  std::promise<void> locked;
  auto writer = std::async(std::launch::async, [&] {
    auto guard = cell.write();
    locked.set_value();
    std::this_thread::sleep_for(100ms);
    // Changed after the sleep and still under the lock, so a save that did not wait would miss the
    // 99.
    guard.value()->popToRoot = 99;
  });
  locked.get_future().wait();
  shutdown_app(lifecycle, {&out, &err, &cell});
  writer.get();
  record.popToRoot = 99;
  EXPECT_EQ(read_file(data / "settings.json"), text_of(record));
}

}  // namespace
}  // namespace app
