#pragma once
// IndexFileWriter: the writer of a new index file.
//
// An 8 KiB (8192-byte) buffer in front of a finishing writer: the raw file
// writer of the folder, or -- for files of the managed directory -- the
// footer writer over it. `finish` writes the buffer out and finishes the
// layer below (footer, then the file handed over to be forced to stable
// storage, which the folder's `sync_directory` waits for); writing or
// finishing after that is a programming error. A writer
// destroyed without `finish` writes out its buffer (errors are lost) and
// leaves the file on disk as far as it was written.

#include <memory>
#include <vector>

#include "sorvane-common/writer.h"

namespace sorvane {

class IndexFileWriter final : public FinishingWriter {
 public:
  static constexpr size_t kBufferSize = 8192;

  explicit IndexFileWriter(std::unique_ptr<FinishingWriter> inner);
  IndexFileWriter(IndexFileWriter&&) noexcept = default;
  IndexFileWriter& operator=(IndexFileWriter&&) noexcept = default;
  ~IndexFileWriter() override;

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> write_all(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override;
  IoResult<void> finish() override;

  // Takes the finishing writer out; the buffer must be empty.
  std::unique_ptr<FinishingWriter> into_inner();

 private:
  IoResult<void> write_out_buffer();

  std::unique_ptr<FinishingWriter> inner_;
  std::vector<uint8_t> buffer_;
};

}  // namespace sorvane
