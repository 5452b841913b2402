#pragma once
// ReadableFile: a random-access, read-only file of known length.
//
// `read_range(from, to)` gives exactly the bytes [from, to) as OwnedBytes.
// Implementations over memory (OwnedBytes, a memory map) return views and
// never copy; FileSlice (file_slice.h) is itself a ReadableFile.
// `read_range_async` delivers the same result through a one-shot future; the
// in-memory implementations complete it before returning (a future's value
// can be taken once).
// Implementations are immutable and may be read by any number of threads.

#include <cstddef>
#include <future>
#include <memory>

#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"

namespace sorvane {

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual size_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  virtual IoResult<OwnedBytes> read_range(size_t from, size_t to) const = 0;
  virtual std::future<IoResult<OwnedBytes>> read_range_async(size_t from, size_t to) const;
};

// An OwnedBytes seen as a file: reading a range narrows the view. A range
// outside the bytes is refused with an InvalidInput error.
class OwnedBytesFile final : public ReadableFile {
 public:
  explicit OwnedBytesFile(OwnedBytes bytes) : bytes_(std::move(bytes)) {}
  size_t len() const override { return bytes_.len(); }
  IoResult<OwnedBytes> read_range(size_t from, size_t to) const override;
  const OwnedBytes& bytes() const { return bytes_; }

 private:
  OwnedBytes bytes_;
};

std::shared_ptr<const ReadableFile> make_readable_file(OwnedBytes bytes);

// A future that already holds `value`.
std::future<IoResult<OwnedBytes>> ready_future(IoResult<OwnedBytes> value);

}  // namespace sorvane
