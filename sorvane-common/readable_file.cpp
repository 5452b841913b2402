/*
 * Serves byte ranges from memory, and gives files a default asynchronous read that completes
 * before it returns.
 */
#include "sorvane-common/readable_file.h"

#include <string>

namespace sorvane {

std::future<IoResult<OwnedBytes>> ready_future(IoResult<OwnedBytes> value) {
  std::promise<IoResult<OwnedBytes>> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

// Runs the virtual read_range on the calling thread, so a slow implementation blocks here.
std::future<IoResult<OwnedBytes>> ReadableFile::read_range_async(size_t from, size_t to) const {
  return ready_future(read_range(from, to));
}

IoResult<OwnedBytes> OwnedBytesFile::read_range(size_t from, size_t to) const {
  // Checked here so that bad bounds return an error instead of tripping the assertion in slice;
  // with 10 bytes, 10..10 is valid and empty.
  if (from > to || to > bytes_.len()) {
    return err(IoError(IoErrorKind::InvalidInput, "range " + std::to_string(from) + ".." + std::to_string(to) +
                                                      " outside bytes of length " + std::to_string(bytes_.len())));
  }
  return bytes_.slice(from, to);
}

std::shared_ptr<const ReadableFile> make_readable_file(OwnedBytes bytes) {
  return std::make_shared<const OwnedBytesFile>(std::move(bytes));
}

}  // namespace sorvane
