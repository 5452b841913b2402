/*
 * Runs the folder against a real file system: tests write files through its handle, then look at
 * what came out on disk, in the cache counters and among the process's open descriptors. Folders
 * come from `make`, which creates a temporary one below the fixture's `tmpdir_`, or from opening
 * an existing folder where files must outlive the handles. Inner blocks are used to end a handle's
 * life at a chosen point, so that what remains afterwards can be checked. The descriptor checks
 * read /proc/self, so they need Linux.
 */
#include "sorvane/directory/mmap_directory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "sorvane/core/engine_error.h"
#include "sorvane/testing/test_folder.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

class MmapDirectoryTest : public testing_support::TempDirTest {
 protected:
  MmapDirectory make() {
    auto dir = create_temp_mmap_directory(20ms);
    // An ASSERT macro returns without a value and so cannot stand in a function that returns a
    // folder; EXPECT records the failure with the error's own text.
    EXPECT_TRUE(dir) << (dir ? "" : dir.error().display());
    return std::move(*dir);
  }
  // A failing ASSERT here leaves only this helper: the calling test is marked failed but runs on.
  static void write_file(const MmapDirectory& dir, const Path& path, std::string_view text) {
    auto w = dir.open_write(path);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_all({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    ASSERT_TRUE(w->finish());
  }
};

TEST_F(MmapDirectoryTest, TempFolderIsPrivateAndGoesWithTheLastHandle) {
  Path root;
  {
    MmapDirectory dir = make();
    root = dir.root();
    EXPECT_EQ(root.parent_path(), tmpdir_);
    const std::string name = root.filename();
    // 4 characters of ".tmp" and 6 random ones make 10.
    ASSERT_EQ(name.size(), 10u);
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    struct stat st;
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    // The mask drops the file type bits that stat keeps in the same field as the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.describe(), "MmapDirectory(\"" + root.native() + "\")");
    write_file(dir, "a.idx", "abc");
    // The clone holds the same state, so moving `dir` into a handle that dies at once must not
    // remove the folder; that happens when `copy` ends with the outer block.
    auto copy = dir.clone();
    { MmapDirectory gone = std::move(dir); }
    EXPECT_TRUE(std::filesystem::exists(root));  // the clone still holds it
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(MmapDirectoryTest, LiveMapsAreSharedThroughTheCache) {
  MmapDirectory dir = make();
  write_file(dir, "seg.store", "hello");
  auto first = dir.open_read("seg.store");
  ASSERT_TRUE(first);
  auto second = dir.open_read("seg.store");
  ASSERT_TRUE(second);
  EXPECT_EQ(dir.cache_info().misses, 1u);
  EXPECT_EQ(dir.cache_info().hits, 1u);
  // Equal addresses show that both slices look at one map, not at two maps with the same content.
  EXPECT_EQ(first->read_all()->data(), second->read_all()->data());
  EXPECT_EQ(second->read_all()->as_chars(), "hello");

  // Overwriting both slices drops the last strong references to the map; the cache's weak one then
  // no longer counts as live.
  first = FileSlice::empty();
  second = FileSlice::empty();
  EXPECT_EQ(dir.cache_info().live_maps, 0u);
  ASSERT_TRUE(dir.open_read("seg.store"));
  // The count goes from 1 to 2: an entry whose map has died is mapped afresh and is not a hit.
  EXPECT_EQ(dir.cache_info().misses, 2u);
}

TEST_F(MmapDirectoryTest, EmptyFileOpensUnmapped) {
  MmapDirectory dir = make();
  write_file(dir, "empty", "");
  auto slice = dir.open_read("empty");
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->len(), 0u);
  // `slice` is still held here, so zero means that no map was made, not that one was released.
  EXPECT_EQ(dir.cache_info().live_maps, 0u);
}

TEST_F(MmapDirectoryTest, ErrorsOfMissingAndExistingFiles) {
  MmapDirectory dir = make();
  write_file(dir, "a.idx", "old");

  auto again = dir.open_write("a.idx");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "File already exists: 'a.idx'");
  // Still the 3 bytes of "old": the refused open did not truncate the file.
  EXPECT_EQ(dir.atomic_read("a.idx")->size(), 3u);

  auto missing = dir.open_read("nope");
  ASSERT_FALSE(missing);
  // `open_read` reports the full path, while `atomic_read` below reports the path as the caller
  // gave it.
  EXPECT_EQ(missing.error().display(), "Files does not exist: \"" + (dir.root() / "nope").native() + "\"");
  auto missing_atomic = dir.atomic_read("nope");
  ASSERT_FALSE(missing_atomic);
  EXPECT_EQ(missing_atomic.error().display(), "Files does not exist: \"nope\"");

  auto deleted = dir.delete_file("nope");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().is_file_does_not_exist());
  // A missing file is a successful answer of false here, not an error.
  EXPECT_EQ(*dir.exists("nope"), false);
  EXPECT_EQ(*dir.exists("a.idx"), true);
  ASSERT_TRUE(dir.delete_file("a.idx"));
  EXPECT_EQ(*dir.exists("a.idx"), false);
}

TEST_F(MmapDirectoryTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  MmapDirectory dir = make();
  const std::string v1 = "{\"v\":1}", v2 = "{\"v\":22}";
  ASSERT_TRUE(dir.atomic_write("meta.json", {reinterpret_cast<const uint8_t*>(v1.data()), v1.size()}));
  ASSERT_TRUE(dir.atomic_write("meta.json", {reinterpret_cast<const uint8_t*>(v2.data()), v2.size()}));
  auto bytes = dir.atomic_read("meta.json");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), v2);
  // The whole listing is compared, so a leftover temporary of either write would show up as a
  // second name.
  EXPECT_EQ(entries(dir.root()), std::vector<std::string>{"meta.json"});
}

TEST_F(MmapDirectoryTest, WriterLockIsExclusiveEvenInOneProcess) {
  MmapDirectory dir = make();
  // The guard lives outside the block so that it outlasts the result it was moved from and can be
  // released at a chosen moment by `reset`.
  std::optional<LockGuard> guard;
  {
    auto first = dir.acquire_lock(writer_lock_definition());
    ASSERT_TRUE(first);
    guard.emplace(std::move(*first));
  }
  auto second = dir.acquire_lock(writer_lock_definition());
  ASSERT_FALSE(second);
  // The first guard belongs to this same process, so a lock that excludes only other processes, as
  // POSIX record locks do, would fail here.
  EXPECT_TRUE(second.error().is_lock_busy());
  guard.reset();
  EXPECT_TRUE(dir.acquire_lock(writer_lock_definition()));

  struct stat st;
  // Both locks have been released by now, yet the lock file is still there to be examined.
  ASSERT_EQ(::stat((dir.root() / ".sorvane-writer.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MmapDirectoryTest, MetaLockWaitsForItsHolder) {
  MmapDirectory dir = make();
  auto held = dir.acquire_lock(meta_lock_definition());
  ASSERT_TRUE(held);
  std::optional<LockGuard> guard(std::move(*held));
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    auto lock = dir.acquire_lock(meta_lock_definition());
    taken = static_cast<bool>(lock);
  });
  // Time for the waiter to reach the lock. A waiter that starts late cannot fail the next check,
  // since `taken` is still false then.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(taken);
  // The release must come before the join: the waiter ends only after it gets this lock.
  guard.reset();
  waiter.join();
  EXPECT_TRUE(taken);
}

TEST_F(MmapDirectoryTest, DescriptorsAreCloseOnExec) {
  MmapDirectory dir = make();
  auto lock = dir.acquire_lock(writer_lock_definition());
  ASSERT_TRUE(lock);
  auto writer = dir.open_write("a.idx");
  ASSERT_TRUE(writer);
  int checked = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    // Sockets, pipes and files elsewhere are skipped, as is a descriptor whose link can no longer
    // be read.
    if (ec || target.parent_path() != dir.root()) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().native());
    std::string key, flags;
    // Each line of fdinfo is a key and a value; reading stops with the value of "flags:" in
    // `flags`.
    while (info >> key >> flags && key != "flags:") {
    }
    // The kernel prints the flags in octal, hence base 8.
    EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << target;
    ++checked;
  }
  // The lock file and a.idx, both still open; the count keeps the test from passing with nothing
  // examined.
  EXPECT_EQ(checked, 2);
}

// Descriptors of the folder still open in this process.
int open_descriptors_in(const Path& root) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The left side runs first and sets `ec`, so the check after it sees this call's result.
    if (std::filesystem::read_symlink(fd.path(), ec).parent_path() == root && !ec) ++n;
  }
  return n;
}

// Finished files are synced behind their writers' backs; a sync of the
// folder waits for every file finished before it, while other threads keep
// finishing files, and leaves none of their descriptors open. (A folder that
// outlives its process: a temporary one syncs nothing.)
TEST_F(MmapDirectoryTest, SyncDirectoryWaitsForTheFilesFinishedBeforeIt) {
  std::filesystem::create_directories(tmpdir_ / "durable");
  auto opened = open_mmap_directory(tmpdir_ / "durable", 20ms);
  ASSERT_TRUE(opened);
  MmapDirectory dir = std::move(*opened);
  // Starts at the full number of writers, before any thread exists, so the sync loop cannot end
  // because a writer has not started yet.
  std::atomic<int> running{4};
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 40; ++i) {
        // Thread and index make the name unique, as an existing file would be refused; "3-39" is
        // the last of the 160 files.
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        auto w = dir.open_write(name);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write_all({reinterpret_cast<const uint8_t*>(name.data()), name.size()}));
        ASSERT_TRUE(w->finish());
      }
      --running;
    });
  }
  // The writers start with the first sync, so that the syncs race them.
  int syncs = 0;
  go = true;
  do {
    ASSERT_TRUE(dir.sync_directory());
    ++syncs;
  } while (running > 0);
  for (auto& w : writers) w.join();
  // With the writers joined, all 160 files were finished before this call, so it has to wait for
  // each of them and the descriptor count below is settled.
  ASSERT_TRUE(dir.sync_directory());
  EXPECT_GT(syncs, 0);
  EXPECT_EQ(open_descriptors_in(dir.root()), 0);
  auto last = dir.open_read("3-39");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->read_all()->as_chars(), "3-39");

  // Files finished and never waited for do not hold the folder's last
  // handle up, nor keep a descriptor past it.
  const Path root = dir.root();
  // No `sync_directory` follows, so dropping the last handle has to deal with files that may still
  // be waiting for their sync.
  for (int i = 0; i < 20; ++i) write_file(dir, "late-" + std::to_string(i), "x");
  { MmapDirectory gone = std::move(dir); }
  EXPECT_EQ(open_descriptors_in(root), 0);
}

// A parent given by the caller holds the folder; the folder still goes with
// its last handle, the parent stays.
TEST_F(MmapDirectoryTest, TempFolderInAGivenParent) {
  const Path parent = tmpdir_ / "indexes";
  std::filesystem::create_directories(parent);
  Path root;
  {
    auto dir = create_temp_mmap_directory(parent, 20ms);
    ASSERT_TRUE(dir) << dir.error().display();
    root = dir->root();
    EXPECT_EQ(root.parent_path(), parent);
    EXPECT_EQ(root.filename().native().substr(0, 4), ".tmp");
    write_file(*dir, "a.idx", "abc");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::is_directory(parent));
  // An absent parent is an error; it is not created on the way.
  EXPECT_FALSE(create_temp_mmap_directory(tmpdir_ / "absent"));
}

TEST_F(MmapDirectoryTest, MissingTemporaryFolderIsReported) {
  ::setenv("TMPDIR", (tmpdir_ / "absent").c_str(), 1);
  // The overload without a parent reads TMPDIR, which now names a folder that does not exist.
  auto dir = create_temp_mmap_directory();
  ASSERT_FALSE(dir);
  EXPECT_EQ(EngineError::open_directory(dir.error()).display(),
            "Failed to open the directory: 'FailedToCreateTempDir(Os { code: 2, kind: NotFound, message: \"No such "
            "file or directory\" })'");
}

// An existing folder opens as it is and outlives its handles; nothing there,
// or a file, is refused.
TEST_F(MmapDirectoryTest, ExistingFolderOpensAndStays) {
  const Path root = tmpdir_ / "index";
  std::filesystem::create_directories(root);
  {
    auto dir = open_mmap_directory(root, 20ms);
    ASSERT_TRUE(dir) << dir.error().display();
    write_file(*dir, "a.idx", "abc");
  }
  // The first handle is gone, so this open succeeds only if the folder and its file were kept.
  auto again = open_mmap_directory(root, 20ms);
  ASSERT_TRUE(again);
  auto bytes = again->atomic_read("a.idx");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abc");

  // The unnamed stream is flushed and closed at the end of the statement, so the file exists
  // before it is opened as a folder.
  std::ofstream(tmpdir_ / "plain") << "x";
  auto missing = open_mmap_directory(tmpdir_ / "absent");
  auto file = open_mmap_directory(tmpdir_ / "plain");
  ASSERT_FALSE(missing);
  ASSERT_FALSE(file);
  EXPECT_TRUE(std::holds_alternative<OpenDirectoryError::DoesNotExist>(missing.error().variant));
  EXPECT_TRUE(std::holds_alternative<OpenDirectoryError::NotADirectory>(file.error().variant));
}

}  // namespace
}  // namespace sorvane
