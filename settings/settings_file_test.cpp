/*
 * Checks the settings file on a real folder: where it lies, that a replacement is whole or does
 * not happen, and that saves land in the order of the changes. The save tests use a cell of their
 * own, so they can start from one that was never set. The concurrent tests are built so that their
 * expected result does not depend on which thread runs first.
 */
#include "settings/settings_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "application_settings/test_environment.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using application_settings::ApplicationSettings;
using application_settings::SettingsCell;

class SettingsFileTest : public application_settings::SettingsEnvTest {
 protected:
  // Comparing the whole listing, and not just asking for settings.json, also reveals a temporary
  // file left behind.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(SettingsFileTest, PathIsInTheApplicationDataFolder) {
  EXPECT_EQ(settings_file_path().value(), data / "settings.json");
}

TEST_F(SettingsFileTest, ConcurrentWritersLeaveOneWholeTextAndNoTemporaryFile) {
  const fs::path file = data / "settings.json";
  write_file(file, "old");
  std::vector<std::string> texts;
  // Each text is 200,000 copies of one letter, from 'a' to 'h', so content mixed from two writers
  // cannot equal any of them.
  for (int i = 0; i < 8; ++i) texts.push_back(std::string(200'000, static_cast<char>('a' + i)));
  std::vector<std::future<bool>> writers;
  for (const auto& text : texts) {
    // The tasks refer to elements of `texts` without copying them. That holds because the vector
    // is complete before the first task starts and is not changed while they run.
    writers.push_back(std::async(std::launch::async, [&file, &text] { return write_settings_file(file, text).ok(); }));
  }
  for (auto& w : writers) EXPECT_TRUE(w.get());
  const std::string content = read_file(file);
  // Which writer comes last is left open, so any one of the eight texts is accepted.
  EXPECT_NE(std::find(texts.begin(), texts.end(), content), texts.end()) << "a mix of writes";
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, FailedWriteKeepsTheOldFile) {
  // A folder where the temporary file cannot be made: the target stays.
  EXPECT_FALSE(write_settings_file(data / "missing" / "settings.json", "{}"));
  // A directory in the file's place: the rename fails, nothing is left over.
  fs::create_directory(data / "settings.json");
  auto failed = write_settings_file(data / "settings.json", "{}");
  EXPECT_FALSE(failed);
  EXPECT_TRUE(fs::is_directory(data / "settings.json"));
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileTest, SaveWritesTheRecordAsSettingsJson) {
  SettingsCell cell;
  const fs::path file = data / "settings.json";
  // Nothing has been stored in the cell yet, which must come back as an outcome and not as a wait,
  // even without a time limit.
  EXPECT_EQ(save_current_settings(file, std::nullopt, cell).outcome, SaveOutcome::NotInitialized);
  ApplicationSettings record = application_settings::default_app_settings();
  record.popToRoot = 1234;
  ASSERT_TRUE(cell.set(record));
  auto saved = save_current_settings(file, std::nullopt, cell);
  ASSERT_TRUE(saved.saved()) << saved.error;
  EXPECT_EQ(read_file(file), application_settings::write_settings_json(record).value());

  // A record that cannot become text (a text that is not UTF-8).
  cell.write().value()->calcPrefix = "\xff";
  EXPECT_EQ(save_current_settings(file, std::nullopt, cell).outcome, SaveOutcome::SerializeFailed);
  // The file still shows popToRoot 1234 from the earlier save, because the failed one stopped
  // before reaching the disk.
  EXPECT_EQ(read_file(file), application_settings::write_settings_json(record).value());
}

TEST_F(SettingsFileTest, WritesFollowTheOrderOfChanges) {
  // A writer changes the record while a save holds the settings-file lock:
  // its own save, started after the change, must land last.
  SettingsCell cell;
  ApplicationSettings record = application_settings::default_app_settings();
  record.popToRoot = 1;
  ASSERT_TRUE(cell.set(record));
  const fs::path file = data / "settings.json";

  // Holding the file lock stops the first save at the point where it has its text, with popToRoot
  // 1, but still keeps its read lock.
  auto held = lock_settings_file();
  auto first = std::async(std::launch::async, [&] { return save_current_settings(file, std::nullopt, cell); });
  std::this_thread::sleep_for(50ms);  // the first save now waits for the file lock
  auto change = std::async(std::launch::async, [&] {
    // The write guard is a temporary that ends with this statement. Were it kept, the save on the
    // next line would wait without limit for a read lock that its own thread blocks.
    cell.write().value()->popToRoot = 2;
    return save_current_settings(file, std::nullopt, cell);
  });
  // The change can get its write lock only after the first save has obtained the file lock, so 1
  // is written before 2. If the read lock were released earlier, the 2 could be overwritten by the
  // 1. The pauses only make this overlap likely: when the change happens to run first, both saves
  // write 2.
  std::this_thread::sleep_for(50ms);
  held.unlock();
  EXPECT_TRUE(first.get().saved());
  EXPECT_TRUE(change.get().saved());
  record.popToRoot = 2;
  EXPECT_EQ(read_file(file), application_settings::write_settings_json(record).value());
}

}  // namespace
}  // namespace settings
