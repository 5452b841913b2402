/*
 * Drives the settings window's events against a private cell and string streams, then compares the
 * file and the printed lines exactly. The expected file text is computed from `record`, a second
 * copy that each test brings into step with the cell by hand. The last two tests stand apart from
 * the fixture and cover the snapshot and the activation policy, the latter on the shared test
 * shell.
 */
#include "settings/settings_save_points.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "platform/log.h"
#include "runtime/activation_policy.h"
#include "runtime/cells.h"
#include "runtime/test_shell.h"
#include "application_settings/test_environment.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using application_settings::ApplicationSettings;
using application_settings::SettingsCell;
using Kind = platform::shell::WindowEvent::Kind;

class SaveSettingsTest : public application_settings::SettingsEnvTest {
 protected:
  void SetUp() override {
    SettingsEnvTest::SetUp();
    record = application_settings::default_app_settings();
    ASSERT_TRUE(cell.set(record));
    // The values are matched to SaveSettingsOptions by position, so reordering that struct's
    // members means changing this line too. The pointers lead to the fixture's own members, which
    // live as long as the options do.
    options = {&out, &err, 2000ms, &cell, &chords_disengaged};
  }

  void event(Kind kind) { on_settings_window_event(platform::shell::WindowEvent::of(kind), options); }
  std::string file_text() const { return read_file(data / "settings.json"); }
  std::string text_of(const ApplicationSettings& r) const {
    return application_settings::write_settings_json(r).value();
  }

  SettingsCell cell;
  ApplicationSettings record;
  std::ostringstream out, err;
  std::atomic<bool> chords_disengaged{false};
  SaveSettingsOptions options;
};

TEST_F(SaveSettingsTest, ChangeReachesTheFileWhenFocusLeaves) {
  // Only the cell changes here; `record` keeps the old value until the same flip is applied to it
  // below to form the expected text.
  cell.write().value()->safari = !record.safari;
  for (Kind ignored : {Kind::Focused, Kind::Moved, Kind::Resized, Kind::FilesDropped}) event(ignored);
  // There was no file to begin with, so its absence shows that none of the four events caused a
  // save.
  EXPECT_FALSE(fs::exists(data / "settings.json"));
  EXPECT_EQ(out.str(), "");

  event(Kind::Unfocused);
  record.safari = !record.safari;
  EXPECT_EQ(file_text(), text_of(record));
  EXPECT_EQ(out.str(), "Vantrel Settings saved successfully\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(SaveSettingsTest, FocusLossThenDestructionWritesTwice) {
  chords_disengaged = true;
  event(Kind::Unfocused);
  const std::string first = file_text();
  event(Kind::Destroyed);
  // The record did not change between the two events, so the second save must produce the same
  // text; the doubled line below proves that it ran.
  EXPECT_EQ(file_text(), first);
  EXPECT_EQ(out.str(), "Vantrel Settings saved successfully\nVantrel Settings saved successfully\n");
  EXPECT_FALSE(chords_disengaged);
  event(Kind::Destroyed);  // already clear: stays clear
  EXPECT_FALSE(chords_disengaged);
}

TEST_F(SaveSettingsTest, WriterHoldingTheLockPastTheLimit) {
  // A short limit lets the save give up after 50 ms and not after the fixture's two seconds.
  options.lock_limit = 50ms;
  // `locked` tells the test that the writer has the lock, and `release` lets it go only after the
  // event has returned, so the lock is held during the whole attempt to save.
  std::promise<void> locked, release;
  auto writer = std::async(std::launch::async, [&] {
    auto guard = cell.write();
    guard.value()->popToRoot = 7;
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  event(Kind::Unfocused);
  release.set_value();
  // Waiting for the task to finish makes sure its guard is gone before the next save asks for the
  // lock.
  writer.get();
  EXPECT_FALSE(fs::exists(data / "settings.json"));
  EXPECT_EQ(out.str() + err.str(), "");

  event(Kind::Unfocused);  // the next save point writes the change
  record.popToRoot = 7;
  EXPECT_EQ(file_text(), text_of(record));
}

TEST_F(SaveSettingsTest, FailuresPrintTheirLine) {
  fs::create_directory(data / "settings.json");  // cannot be replaced
  event(Kind::Unfocused);
  EXPECT_EQ(err.str(), "Failed to write settings to disk\n");
  fs::remove(data / "settings.json");

  // The stream is emptied so that the next comparison sees the second failure's line alone.
  err.str("");
  // The byte 0xff cannot occur in UTF-8, so the record fails to become text before any write is
  // tried.
  cell.write().value()->calcPrefix = "\xff";
  event(Kind::Unfocused);
  EXPECT_EQ(err.str(), "Failed to serialize settings\n");

  EXPECT_EQ(out.str(), "");
}

TEST_F(SaveSettingsTest, CloseRequestSwitchesToAccessoryEvenWhenSavingFails) {
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);  // the activation line is a debug line
  auto& shell = runtime::testing::test_shell();
  // With a directory in the file's place, an attempted save would print an error, so the empty
  // `err` below shows that none was made.
  fs::create_directory(data / "settings.json");
  event(Kind::CloseRequested);
  EXPECT_EQ(out.str(), "Activation: 1\n");
  EXPECT_EQ(err.str(), "");  // a close request does not save
  // The policy is read only after the shell's pending work has run, while the printed line is
  // expected straight away.
  shell.run_pending();
  EXPECT_EQ(runtime::current_activation_policy(), runtime::ActivationPolicy::Accessory);
}

TEST(SettingsSnapshot, IndependentCopy) {
  SettingsCell cell;
  // A cell that was never set gives an error at once, although the snapshot otherwise waits
  // without limit.
  EXPECT_FALSE(settings_snapshot(cell));
  ApplicationSettings record;
  record.calcPrefix = "=";
  ASSERT_TRUE(cell.set(record));
  auto copy = settings_snapshot(cell).value();
  cell.write().value()->calcPrefix = "#";
  // The change to "#" was made after the copy, which must keep its "=".
  EXPECT_EQ(copy.calcPrefix, "=");
}

// The order of the cases matters. The last two pass names that are not recognised, "Regular" with
// a capital and the empty text, and expect Accessory only because the second case left it in
// force.
TEST(ActivationPolicy, Lines) {
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);
  auto& shell = runtime::testing::test_shell();
  struct Case {
    const char* policy;
    const char* line;
    std::optional<runtime::ActivationPolicy> applied;
  } cases[] = {
      {"regular", "Activation: 2\n", runtime::ActivationPolicy::Regular},
      {"accessory", "Activation: 1\n", runtime::ActivationPolicy::Accessory},
      {"Regular", "", runtime::ActivationPolicy::Accessory},  // unchanged
      {"", "", runtime::ActivationPolicy::Accessory},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    runtime::set_activation_policy(c.policy, out);
    shell.run_pending();
    EXPECT_EQ(out.str(), c.line) << c.policy;
    EXPECT_EQ(runtime::current_activation_policy(), c.applied) << c.policy;
  }
}

}  // namespace
}  // namespace settings
