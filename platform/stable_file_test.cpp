/*
 * Runs the stable reader against real files in a temporary folder, then checks the buffer type it
 * reads into. One test compares bytes and stamps for an empty, a tiny and a large file; another
 * walks a table of refusals and their exact error texts.
 */
#include "platform/stable_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace platform {
namespace {

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "stable-file-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in the string, which then becomes the folder's
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
  fs::path path;
};

TEST(StableFile, ReadsWholeFilesOfEverySize) {
  const Folder folder;
  std::string large(5u << 20, '\0');
  // A period of 23 does not divide any power-of-two block size, so a block read to the wrong place
  // would show in the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  for (const std::string& bytes : {std::string(), std::string("x"), large}) {
    const fs::path file = folder.write("f", bytes);
    // The cap equals the large file's size, so that case also checks that the limit is inclusive.
    auto read = read_stable_file(file, large.size());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->bytes.size(), bytes.size());
    EXPECT_TRUE(read->bytes.view() == bytes);
    EXPECT_EQ(read->stamp, *file_stamp(file));
  }
}

TEST(StableFile, RefusesWhatCannotBeReadWhole) {
  const Folder folder;
  const fs::path fifo = folder.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An empty error means the read must succeed. The /proc file reports a size of 0, so its buffer
  // has room for one byte; the first read fills it and the reader refuses.
  const struct {
    fs::path path;
    std::size_t cap;
    std::string error;
  } cases[] = {
      {folder.path / "missing", 10, "No such file or directory"},
      {folder.path, 10, "not a regular file"},
      {fifo, 10, "not a regular file"},  // refused without waiting for a writer
      {folder.write("eleven", "eleven byte"), 10, "larger than 10 bytes"},
      {folder.write("ten", "ten bytes!"), 10, ""},
      // A file that holds more than its size said when it was opened, as a
      // file written to while read does.
      {"/proc/self/status", 1u << 20, "changed while read"},
  };
  for (const auto& c : cases) {
    auto read = read_stable_file(c.path, c.cap);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.path << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error(), c.error) << c.path;
    }
  }
}

TEST(LargeBuffer, StartsZeroedAndOwnsItsMemory) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, (std::size_t{2} << 20) + 3}) {
    auto buffer = LargeBuffer::allocate(size);
    ASSERT_TRUE(buffer) << buffer.error();
    ASSERT_EQ(buffer->size(), size);
    EXPECT_EQ(buffer->view().find_first_not_of('\0'), std::string_view::npos);
    // An empty buffer has no last byte to write.
    if (size == 0) continue;
    buffer->data()[size - 1] = 'z';
    LargeBuffer moved = std::move(*buffer);
    EXPECT_EQ(moved.view().back(), 'z');
    moved.shrink(1);
    EXPECT_EQ(moved.size(), 1u);
    moved.shrink(size);  // never grows
    EXPECT_EQ(moved.size(), 1u);
  }
}

}  // namespace
}  // namespace platform
