/*
 * Checks the managed layer against a real temporary folder, from both sides of it. Tests act
 * through a ManagedDirectory and then look past it, at the raw folder in `mmap_` and at the
 * counters of the CountingDirectory placed between the two. Both directory objects work on the
 * same files, so a test can plant or remove a file the managed layer knows nothing about.
 * GoogleTest builds a new fixture for each test, so counters start at zero and no files carry
 * over.
 */
#include "sorvane/directory/managed_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/little_endian.h"
#include "sorvane/directory/footer.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/testing/test_folder.h"

namespace sorvane {
namespace {

// Forwards to a real folder and counts what the managed layer asks of it.
class CountingDirectory final : public IndexDirectory {
 public:
  // Held by shared pointer, so the test can still read the counts, and switch `fail_locks`, after
  // the directory has been moved into the managed layer.
  struct Counters {
    int syncs = 0;
    int managed_json_writes = 0;
    bool fail_locks = false;
  };
  CountingDirectory(MmapDirectory inner, std::shared_ptr<Counters> counters)
      : inner_(std::move(inner)), counters_(std::move(counters)) {}

  // The copy shares `counters_`, so calls made through a clone add to the same totals.
  std::unique_ptr<IndexDirectory> clone() const override { return std::make_unique<CountingDirectory>(*this); }
  std::string describe() const override { return inner_.describe(); }
  Result<std::shared_ptr<const ReadableFile>, OpenReadError> open_file(const Path& p) const override {
    return inner_.open_file(p);
  }
  Result<FileSlice, OpenReadError> open_read(const Path& p) const override { return inner_.open_read(p); }
  Result<void, DeleteFileError> delete_file(const Path& p) const override { return inner_.delete_file(p); }
  Result<bool, OpenReadError> exists(const Path& p) const override { return inner_.exists(p); }
  Result<IndexFileWriter, OpenWriteError> open_write(const Path& p) const override { return inner_.open_write(p); }
  Result<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& p) const override {
    return inner_.atomic_read(p);
  }
  IoResult<void> atomic_write(const Path& p, std::span<const uint8_t> b) const override {
    // Counted before forwarding, so a write that fails counts too. Other names written atomically,
    // such as meta.json, are left out.
    if (p == kManagedFileName) ++counters_->managed_json_writes;
    return inner_.atomic_write(p, b);
  }
  IoResult<void> sync_directory() const override {
    // The temporary folder's own sync returns at once without touching the disk, so this count is
    // the only trace a sync leaves in these tests.
    ++counters_->syncs;
    return inner_.sync_directory();
  }
  Result<LockGuard, LockError> acquire_lock(const LockSpec& spec) const override {
    // Read at each call, so a test can wrap the folder with locks working and make them fail
    // afterwards.
    if (counters_->fail_locks) return err(LockError{IoError(IoErrorKind::PermissionDenied, "no lock")});
    return inner_.acquire_lock(spec);
  }
  WatchRegistration watch(WatchCallback cb) const override { return inner_.watch(std::move(cb)); }

 private:
  MmapDirectory inner_;
  std::shared_ptr<Counters> counters_;
};

class ManagedDirectoryTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto d = create_temp_mmap_directory();
    ASSERT_TRUE(d);
    mmap_.emplace(std::move(*d));
  }
  // Each call wraps a new CountingDirectory over the same folder and the same counters, so a
  // second call acts as a reopening that has only the files to go by.
  ManagedDirectory manage() {
    auto m = ManagedDirectory::wrap(std::make_unique<CountingDirectory>(*mmap_, counters_));
    EXPECT_TRUE(m) << (m ? "" : m.error().display());
    return std::move(*m);
  }
  // A failed ASSERT here leaves only this helper; the calling test runs on with the failure
  // recorded.
  static void create(const ManagedDirectory& dir, const Path& path, std::string_view body) {
    auto w = dir.open_write(path);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_all(as_bytes(body)));
    ASSERT_TRUE(w->finish());
  }
  // Reads the list straight from the folder. Any read error gives "<absent>", which then shows up
  // in the failed comparison.
  std::string managed_json() {
    auto bytes = mmap_->atomic_read(kManagedFileName);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<absent>";
  }
  // Goes around the managed layer: the file holds exactly these bytes and is not entered in the
  // list.
  void raw_file(const Path& path, const std::vector<uint8_t>& bytes) {
    auto w = mmap_->open_write(path);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_all(bytes));
    ASSERT_TRUE(w->finish());
  }

  std::optional<MmapDirectory> mmap_;
  std::shared_ptr<CountingDirectory::Counters> counters_ = std::make_shared<CountingDirectory::Counters>();
};

TEST_F(ManagedDirectoryTest, RecordsCreatedFilesAndSyncsOnlyForTheFirst) {
  ManagedDirectory dir = manage();
  create(dir, "a.idx", "body-a");
  EXPECT_EQ(managed_json(), "[\"a.idx\"]\n");
  EXPECT_EQ(counters_->managed_json_writes, 1);
  EXPECT_EQ(counters_->syncs, 1);

  create(dir, "b.idx", "body-b");
  EXPECT_EQ(counters_->managed_json_writes, 2);
  EXPECT_EQ(counters_->syncs, 1);
  EXPECT_TRUE(dir.register_file_as_managed("b.idx"));  // already there: nothing written
  EXPECT_EQ(counters_->managed_json_writes, 2);

  create(dir, ".hidden", "x");  // dot-names are never recorded
  ASSERT_TRUE(dir.atomic_write(".tmp-like", as_bytes("y")));
  EXPECT_EQ(counters_->managed_json_writes, 2);
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{"a.idx", "b.idx"}));

  // A second open over the folder reads the list back.
  EXPECT_EQ(manage().managed_paths(), (std::vector<std::string>{"a.idx", "b.idx"}));
}

TEST_F(ManagedDirectoryTest, RecordsSeveralFilesWithOneWriteOfTheList) {
  ManagedDirectory dir = manage();
  // Three names but one write of the list; the dot-name is skipped in a batch as well, as the
  // final comparison shows.
  const std::vector<Path> first{"s.store", "s.term", ".hidden"};
  ASSERT_TRUE(dir.register_files_as_managed(first));
  EXPECT_EQ(counters_->managed_json_writes, 1);
  EXPECT_EQ(counters_->syncs, 1);  // the first recorded files

  // Known paths are not written again, a new one among them is; files
  // created afterwards under recorded names write nothing.
  const std::vector<Path> second{"s.term", "s.pos"};
  ASSERT_TRUE(dir.register_files_as_managed(second));
  ASSERT_TRUE(dir.register_files_as_managed(second));
  create(dir, "s.store", "body");
  // One write for the first batch and one for "s.pos"; the repeated batch and the creation of
  // "s.store" add none.
  EXPECT_EQ(counters_->managed_json_writes, 2);
  EXPECT_EQ(counters_->syncs, 1);
  // The names come back sorted, not in the order they were registered (s.store, s.term, s.pos).
  EXPECT_EQ(manage().managed_paths(), (std::vector<std::string>{"s.pos", "s.store", "s.term"}));
}

TEST_F(ManagedDirectoryTest, ReadsSeeBodiesWithoutFooters) {
  ManagedDirectory dir = manage();
  create(dir, "seg.term", "hello");
  auto body = dir.open_read("seg.term");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->read_all()->as_chars(), "hello");
  auto file = dir.open_file("seg.term");
  ASSERT_TRUE(file);
  // The length, too, covers the five bytes of "hello" and leaves out the footer stored behind
  // them.
  EXPECT_EQ((*file)->len(), 5u);
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("{}")));  // recorded, no footer
  // Read from the raw folder, where a footer would show: the two bytes of "{}" are all there is.
  EXPECT_EQ(mmap_->atomic_read("meta.json")->size(), 2u);
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{"meta.json", "seg.term"}));
}

TEST_F(ManagedDirectoryTest, BrokenAndIncompatibleFootersAreOpenReadErrors) {
  // Nine bytes are enough for the two closing 32-bit words, but the last four, 6 to 9, stand where
  // the magic number belongs.
  raw_file("broken.idx", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<uint8_t> v8;
  // A well-formed footer of version 0.26.0 with index format 8, one above the 7 this library
  // reports in the message below.
  const std::string json = Footer{{0, 26, 0, 8}, 0}.to_json();
  // Footer layout from front to back: the JSON text, its length as 32 bits, then the magic number.
  // The body in front of it is empty here.
  v8.insert(v8.end(), json.begin(), json.end());
  write_u32(static_cast<uint32_t>(json.size()), v8);
  write_u32(kFooterMagic, v8);
  raw_file("new.idx", v8);
  ManagedDirectory dir = manage();

  auto broken = dir.open_read("broken.idx");
  ASSERT_FALSE(broken);
  const auto* io = std::get_if<OpenReadError::IoErrorVariant>(&broken.error().variant);
  ASSERT_NE(io, nullptr);
  // The name as the caller gave it. The missing file further down is reported with its full path
  // instead, because MmapDirectory::open_file builds that error from the joined path.
  EXPECT_EQ(io->filepath, "broken.idx");
  EXPECT_EQ(io->io_error.kind(), IoErrorKind::InvalidData);

  auto incompatible = dir.open_read("new.idx");
  ASSERT_FALSE(incompatible);
  // Converted to EngineError first, since the wording under test is that of the engine's error.
  EXPECT_EQ(EngineError::from_open_read(incompatible.error()).display(),
            "Library version: 7, index version: 8. Change sorvane to a version compatible with index format 8 "
            "(e.g. 0.26.x) and rebuild your project.");
  EXPECT_EQ(dir.open_read("missing").error().display(),
            "Files does not exist: \"" + (mmap_->root() / "missing").native() + "\"");
}

TEST_F(ManagedDirectoryTest, WrapRefusesListsThatAreNotPlainFileNames) {
  struct Case {
    std::string content;
    std::string message;
  } cases[] = {
      {"{}",
       "Data corrupted: 'Data corruption (in file `\".managed.json\"`): Managed file cannot be deserialized: "
       "Error(\"invalid type: map, expected a sequence\", line: 1, column: 0). .'"},
      {"",
       "Data corrupted: 'Data corruption (in file `\".managed.json\"`): Managed file cannot be deserialized: "
       "Error(\"EOF while parsing a value\", line: 1, column: 0). .'"},
      {"[\"../x\"]",
       "Data corrupted: 'Data corruption (in file `\".managed.json\"`): Managed file lists a path that is not a "
       "plain file name: \"../x\".'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Replaces the list of the round before, so each round sees only its own content.
    ASSERT_TRUE(mmap_->atomic_write(kManagedFileName, as_bytes(c.content)));
    auto m = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(*mmap_));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), EngineError::Kind::DataCorruption);
    EXPECT_EQ(m.error().display(), c.message);
  }
  // Listed names are joined to the folder's path and may later be deleted, so one that is
  // absolute, climbs up, names a subfolder or is empty must not pass.
  for (const char* bad : {"/etc/passwd", "..", ".", "a/b", ""}) EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  // Dots inside a name are fine, even several; only the whole names "." and ".." are refused.
  EXPECT_TRUE(is_plain_file_name("0123456789abcdef0123456789abcdef.store.temp"));
}

TEST_F(ManagedDirectoryTest, GarbageCollectionDeletesExactlyTheUnreferencedFiles) {
  ManagedDirectory dir = manage();
  for (const char* name : {"a.idx", "b.idx", "c.idx"}) create(dir, name, name);
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("{}")));
  // The list still names c.idx, so the collection meets an entry whose file is gone.
  ASSERT_TRUE(mmap_->delete_file("c.idx"));  // removed behind the engine's back

  // The set-up has already synced and written the list, so the checks below compare with these
  // starting values.
  const int syncs = counters_->syncs, writes = counters_->managed_json_writes;
  // The callback returns the files still in use. Of the four listed names, a.idx, b.idx, c.idx and
  // meta.json, it keeps two, which leaves b.idx and c.idx to delete.
  auto outcome = dir.garbage_collect([] { return std::unordered_set<std::string>{"a.idx", "meta.json"}; });
  ASSERT_TRUE(outcome);
  std::vector<std::string> deleted(outcome->deleted.begin(), outcome->deleted.end());
  std::sort(deleted.begin(), deleted.end());
  // c.idx counts as deleted although its file was already missing; were it a failure, its entry
  // would stay in the list for good.
  EXPECT_EQ(deleted, (std::vector<std::string>{"b.idx", "c.idx"}));
  EXPECT_TRUE(outcome->failed.empty());
  EXPECT_EQ(counters_->syncs, syncs + 1);
  // Two files went, yet the folder is synced once and the list rewritten once.
  EXPECT_EQ(counters_->managed_json_writes, writes + 1);
  EXPECT_EQ(dir.managed_paths(), (std::vector<std::string>{"a.idx", "meta.json"}));
  // The raw folder also holds the list itself and the lock file, which stays behind after the lock
  // is released.
  EXPECT_EQ(entries(mmap_->root()),
            (std::vector<std::string>{".managed.json", ".sorvane-meta.lock", "a.idx", "meta.json"}));
  EXPECT_EQ(manage().managed_paths(), (std::vector<std::string>{"a.idx", "meta.json"}));

  // Everything alive: nothing deleted, synced or rewritten.
  auto again = dir.garbage_collect([] { return std::unordered_set<std::string>{"a.idx", "meta.json"}; });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->deleted.empty());
  EXPECT_EQ(counters_->syncs, syncs + 1);
  EXPECT_EQ(counters_->managed_json_writes, writes + 1);
}

TEST_F(ManagedDirectoryTest, GarbageCollectionFailsWhenTheMetaLockCannotBeTaken) {
  ManagedDirectory dir = manage();
  create(dir, "a.idx", "a");
  // Set only after wrapping and creating, so the collection is the first step to meet the failure.
  counters_->fail_locks = true;
  // With nothing alive, a collection that went on without the lock would drop a.idx; the last
  // check shows it is still listed.
  auto r = dir.garbage_collect([] { return std::unordered_set<std::string>{}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Failed to acquire Lockfile: IoError(Custom { kind: PermissionDenied, error: \"no lock\" }). None");
  EXPECT_EQ(dir.managed_paths(), std::vector<std::string>{"a.idx"});
}

TEST_F(ManagedDirectoryTest, OpenWriteOfAnExistingFileFails) {
  ManagedDirectory dir = manage();
  create(dir, "a.idx", "a");
  // The folder creates files with O_EXCL, so a taken name is an error and the existing file is
  // neither truncated nor reopened.
  auto again = dir.open_write("a.idx");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_file_already_exists());
}

}  // namespace
}  // namespace sorvane
