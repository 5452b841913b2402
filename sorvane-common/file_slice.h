#pragma once
// FileSlice: a cheap window [start, end) on a shared ReadableFile.
//
// Copying shares the file handle; every narrowing returns a new slice over
// the same file and copies no data. Its length is end - start (0 if end is
// below start). Narrowing takes ranges relative to the window; the
// conditions (start + a <= end, b >= a, start + b <= end; n <= len for
// `tail`) are preconditions that stop the process when broken. Code that
// takes an offset or a length from file contents checks it against `len()`
// first and reports the file as corrupted instead.
// Reading a range that ends past the window is an error value:
//   "end of requested range exceeds the fileslice length (<to> > <len>)"
// (asynchronous form: "`to` exceeds the fileslice length").

#include <cstddef>
#include <memory>
#include <utility>

#include "sorvane-common/readable_file.h"

namespace sorvane {

class FileSlice final : public ReadableFile {
 public:
  // The whole file.
  explicit FileSlice(std::shared_ptr<const ReadableFile> file);
  // Bytes in memory, as a file of their own.
  static FileSlice from_bytes(OwnedBytes bytes) { return FileSlice(make_readable_file(std::move(bytes))); }
  static FileSlice empty() { return from_bytes(OwnedBytes::empty()); }

  size_t len() const override { return end_ > start_ ? end_ - start_ : 0; }

  FileSlice slice(size_t from, size_t to) const;
  FileSlice slice_from(size_t from) const { return slice(from, len()); }
  FileSlice slice_to(size_t to) const { return slice(0, to); }
  // The last n bytes.
  FileSlice tail(size_t n) const;
  // (first k bytes, the rest).
  std::pair<FileSlice, FileSlice> split_at(size_t k) const;
  // (everything but the last n bytes, the last n bytes).
  std::pair<FileSlice, FileSlice> split_from_end(size_t n) const { return split_at(len() - n); }

  IoResult<OwnedBytes> read_all() const { return read_range(0, len()); }
  IoResult<OwnedBytes> read_range(size_t from, size_t to) const override;
  std::future<IoResult<OwnedBytes>> read_range_async(size_t from, size_t to) const override;

  // The window in the underlying file's offsets.
  size_t start() const { return start_; }
  size_t end() const { return end_; }
  const std::shared_ptr<const ReadableFile>& file() const { return file_; }

 private:
  FileSlice(std::shared_ptr<const ReadableFile> file, size_t start, size_t end)
      : file_(std::move(file)), start_(start), end_(end) {}

  std::shared_ptr<const ReadableFile> file_;
  size_t start_;
  size_t end_;
};

}  // namespace sorvane
