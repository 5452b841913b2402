#pragma once
// Reading a file another program rewrites while we read it.
//
// A file's stamp (modification time, size, inode) tells a reader whether it
// changed since it was last read: a program that replaces the file by
// renaming a new one over it changes the inode, one that rewrites it in
// place changes the time or the size. read_stable_file reads the whole file
// through one descriptor and compares the stamp before and after, so it
// never hands back a mix of two versions written in place. The bytes are
// read into a buffer of their own (large_buffer.h), so that a file of many
// megabytes costs few page faults.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/large_buffer.h"
#include "sorvane-common/result.h"

namespace platform {

struct FileStamp {
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (links followed). Errors: the
// system's text, or "not a regular file".
sorvane::Result<FileStamp> file_stamp(const std::filesystem::path& path);

struct FileSnapshot {
  LargeBuffer bytes;
  FileStamp stamp;
};

// The whole regular file, refused when it holds more than `max_bytes`
// ("larger than N bytes") or changed while it was read ("changed while
// read"). Never blocks on a FIFO.
sorvane::Result<FileSnapshot> read_stable_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace platform
