/*
 * Translates ranges relative to a window into offsets of the file beneath. Narrowing asserts its
 * bounds and makes a new window on the same file; reading returns bad bounds as errors and
 * otherwise passes the shifted range on to the file.
 */
#include "sorvane-common/file_slice.h"

#include <string>

#include "sorvane-common/fatal.h"

namespace sorvane {

FileSlice::FileSlice(std::shared_ptr<const ReadableFile> file) : file_(std::move(file)), start_(0) {
  // Uses file_ because the parameter has been moved from; the file must not be null.
  end_ = file_->len();
}

FileSlice FileSlice::slice(size_t from, size_t to) const {
  SORVANE_ASSERT(start_ + from <= end_);
  SORVANE_ASSERT(to >= from);
  SORVANE_ASSERT(start_ + to <= end_);
  // Slicing the window [100, 200) from 10 to 30 gives [110, 130).
  return FileSlice(file_, start_ + from, start_ + to);
}

FileSlice FileSlice::tail(size_t n) const {
  // Checked first because len() - n would wrap for a larger n.
  SORVANE_ASSERT(n <= len());
  return slice(len() - n, len());
}

std::pair<FileSlice, FileSlice> FileSlice::split_at(size_t k) const { return {slice(0, k), slice(k, len())}; }

IoResult<OwnedBytes> FileSlice::read_range(size_t from, size_t to) const {
  if (to > len()) {
    return err(IoError(IoErrorKind::InvalidInput, "end of requested range exceeds the fileslice length (" +
                                                      std::to_string(to) + " > " + std::to_string(len()) + ")"));
  }
  if (from > to) {
    return err(IoError(IoErrorKind::InvalidInput, "start of requested range exceeds its end (" + std::to_string(from) +
                                                      " > " + std::to_string(to) + ")"));
  }
  return file_->read_range(start_ + from, start_ + to);
}

std::future<IoResult<OwnedBytes>> FileSlice::read_range_async(size_t from, size_t to) const {
  // Bad bounds still come back through a future, so callers handle one kind of result.
  if (to > len()) {
    return ready_future(err(IoError(IoErrorKind::InvalidInput, "`to` exceeds the fileslice length")));
  }
  if (from > to) {
    return ready_future(err(IoError(IoErrorKind::InvalidInput, "start of requested range exceeds its end")));
  }
  return file_->read_range_async(start_ + from, start_ + to);
}

}  // namespace sorvane
