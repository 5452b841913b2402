/*
 * Checks the settings cell on local instances, so the process-wide one is left alone. The first
 * test covers the step from empty to set; the second holds a guard on the test thread while other
 * threads try for the lock, and compares what each of them gets.
 */
#include "application_settings/app_settings_cell.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace application_settings {
namespace {

using namespace std::chrono_literals;

ApplicationSettings record_with(std::uint64_t pop_to_root) {
  ApplicationSettings s;
  s.popToRoot = pop_to_root;
  return s;
}

TEST(SettingsCell, EmptyUntilSetOnce) {
  SettingsCell cell;
  EXPECT_FALSE(cell.is_set());
  for (auto wait : {SettingsCell::Wait{}, SettingsCell::Wait{SettingsCell::kNoWait}}) {
    // An empty cell reports NotInitialized whatever the wait, never Busy.
    EXPECT_EQ(cell.read(wait).error(), SettingsAccessError::NotInitialized);
    EXPECT_EQ(cell.write(wait).error(), SettingsAccessError::NotInitialized);
  }
  EXPECT_EQ(describe(cell.snapshot().error()), "APP_SETTINGS not initialized");

  EXPECT_TRUE(cell.set(record_with(1)));
  EXPECT_FALSE(cell.set(record_with(2)));  // the first record stays
  EXPECT_EQ(cell.snapshot().value().popToRoot, 1u);

  // The temporary write guard lives to the end of this statement. Were it kept in a variable, the
  // unlimited read below would wait on its own thread.
  cell.write().value()->popToRoot = 3;
  EXPECT_EQ(cell.read().value()->popToRoot, 3u);
}

TEST(SettingsCell, TimedTries) {
  SettingsCell cell;
  ASSERT_TRUE(cell.set(record_with(1)));
  {
    auto writer = cell.write();
    ASSERT_TRUE(writer.ok());
    // Other threads: a lock held elsewhere is not re-entered by the holder.
    auto read = std::async(std::launch::async, [&] { return cell.read(20ms).ok(); });
    auto write = std::async(std::launch::async, [&] { return cell.write(SettingsCell::kNoWait).ok(); });
    // get is called inside the block, so both attempts end while writer still holds the lock.
    EXPECT_FALSE(read.get());
    EXPECT_FALSE(write.get());
    EXPECT_EQ(describe(SettingsAccessError::Busy), "APP_SETTINGS busy");
  }
  {
    auto reader = cell.read();
    ASSERT_TRUE(reader.ok());
    auto second_reader = std::async(std::launch::async, [&] { return cell.read(SettingsCell::kNoWait).ok(); });
    auto writer = std::async(std::launch::async, [&] { return cell.write(20ms).ok(); });
    EXPECT_TRUE(second_reader.get());  // readers share
    EXPECT_FALSE(writer.get());
  }
  // A waiting writer gets the lock once the reader lets go.
  auto reader = std::make_optional(cell.read().value());
  auto writer = std::async(std::launch::async, [&] {
    auto w = cell.write(5s);
    if (w) (*w)->popToRoot = 9;
    return w.ok();
  });
  // Gives the task time to start waiting. If it starts later, the write still succeeds, as 5 s is
  // only its upper limit.
  std::this_thread::sleep_for(20ms);
  reader.reset();
  // get returns once the task has ended and its write guard is gone, so the single attempt below
  // does not compete with it.
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(cell.snapshot(SettingsCell::kNoWait).value().popToRoot, 9u);
}

}  // namespace
}  // namespace application_settings
