/*
 * Runs the watcher on a real temporary folder with a short poll interval, then tests the router
 * and the checksum on their own. Expected calls are awaited with `eventually`; that no call comes
 * is checked by sleeping through several polls first. The thread test counts this process's
 * threads by name under /proc, so it needs Linux.
 */
#include "sorvane/directory/meta_file_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "sorvane/core/thread_name.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_support.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

// The default of 500 ms would make each wait far longer.
constexpr auto kPoll = 10ms;

// Threads of this process whose OS name is `name`.
int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    // The comparison adds 1 or 0.
    n += line == name;
  }
  return n;
}

class MetaFileWatcherTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto d = create_temp_mmap_directory(kPoll);
    ASSERT_TRUE(d);
    dir_.emplace(std::move(*d));
  }
  void write_meta(std::string_view text) {
    ASSERT_TRUE(dir_->atomic_write("meta.json", {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  }
  // Long enough for several polls.
  static void settle() { std::this_thread::sleep_for(kPoll * 8); }

  // Optional so that a test can drop the folder midway while its registrations live on.
  std::optional<MmapDirectory> dir_;
};

TEST_F(MetaFileWatcherTest, RunsOnFirstAppearanceAndOnRealChangesOnly) {
  std::atomic<int> calls{0};
  WatchRegistration reg = dir_->watch([&] { ++calls; });
  settle();
  EXPECT_EQ(calls, 0);  // no meta.json yet

  write_meta("{\n  \"opstamp\": 1\n}\n");
  ASSERT_TRUE(eventually([&] { return calls == 1; }));
  write_meta("{\r\n  \"opstamp\": 1\r\n}\r\n");  // same text, other line ends
  settle();
  EXPECT_EQ(calls, 1);
  write_meta("{\n  \"opstamp\": 2\n}\n");
  ASSERT_TRUE(eventually([&] { return calls == 2; }));
  // Gives a surplus broadcast time to show before the count is checked again.
  settle();
  EXPECT_EQ(calls, 2);
}

TEST_F(MetaFileWatcherTest, DroppedRegistrationIsNotCalledAndThrowingOneDoesNotStopTheWatcher) {
  std::atomic<int> kept{0}, dropped{0};
  // Callbacks run in registration order; one that throws ends its own
  // broadcast, so it comes last here.
  WatchRegistration keep = dir_->watch([&] { ++kept; });
  std::optional<WatchRegistration> drop(dir_->watch([&] { ++dropped; }));
  WatchRegistration thrower = dir_->watch([] { throw std::runtime_error("callback failed"); });

  write_meta("1");
  ASSERT_TRUE(eventually([&] { return kept == 1 && dropped == 1; }));
  drop.reset();
  write_meta("2");
  // Each text is awaited before the next is written; two writes within one poll would be seen as a
  // single change.
  ASSERT_TRUE(eventually([&] { return kept >= 2; }));
  write_meta("3");
  ASSERT_TRUE(eventually([&] { return kept >= 3; }));
  EXPECT_EQ(dropped, 1);
}

TEST_F(MetaFileWatcherTest, OneThreadPerFolderThatEndsWithTheFolder) {
  const std::string name = os_thread_name("thread-sorvane-meta-file-watcher");
  // Linux keeps at most 15 characters of a thread's name, so "thread-" is dropped and the rest
  // cut.
  EXPECT_EQ(name, "sorvane-meta-fi");
  // A stopped watcher still finishes its sleep, so its thread can linger after its folder is gone.
  ASSERT_TRUE(eventually([&] { return threads_named(name) == 0; }));  // earlier tests' watchers are gone
  WatchRegistration a = dir_->watch([] {});
  WatchRegistration b = dir_->watch([] {});
  settle();
  EXPECT_EQ(threads_named(name), 1);
  // Drops the folder's last handle; `a` and `b` still exist and must not keep the thread alive.
  dir_.reset();
  EXPECT_TRUE(eventually([&] { return threads_named(name) == 0; }));
}

TEST(WatchRouter, BroadcastPrunesDeadEntries) {
  WatchRouter router;
  std::atomic<int> calls{0};
  WatchRegistration live = router.subscribe([&] { ++calls; });
  {
    WatchRegistration gone = router.subscribe([&] { calls += 100; });
  }
  // A dropped registration keeps its entry until the next broadcast clears it out.
  EXPECT_EQ(router.entry_count(), 2u);
  EXPECT_TRUE(router.broadcast().wait());
  // The dropped callback would have made this 101.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(router.entry_count(), 1u);

  // Throws an int, so catching only std::exception would miss it.
  WatchRegistration bad = router.subscribe([] { throw 1; });
  auto r = router.broadcast().wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "System error.'One of the callback panicked.'");
}

TEST(MetaFileChecksum, IgnoresLineEndsOnly) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  const auto write = [&](const char* name, std::string_view text) {
    // The temporary stream closes at the end of this statement, before the checksum reads the
    // file.
    std::ofstream(dir / name, std::ios::binary) << text;
    return meta_file_checksum(dir / name);
  };
  EXPECT_EQ(write("m1", "a\nb\n"), write("m2", "a\r\nb\r\n"));
  EXPECT_EQ(write("m3", "a\nb"), write("m4", "ab"));
  EXPECT_NE(write("m5", "a\nb\n"), write("m6", "a\nc\n"));
  // The byte 0xFF never occurs in UTF-8.
  EXPECT_EQ(write("m7", "bad\xFF"), std::nullopt);
  EXPECT_EQ(meta_file_checksum(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace sorvane
