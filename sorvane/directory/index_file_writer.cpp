/*
 * Collects small writes into blocks for the inner writer. Data waits in buffer_ until the next
 * write would overflow it, or until flush, finish or destruction, and it is passed on in the order
 * it was written. A null inner_ marks a writer that is finished, moved from or emptied by
 * into_inner.
 */
#include "sorvane/directory/index_file_writer.h"

#include <cstring>

#include "sorvane-common/fatal.h"

namespace sorvane {

IndexFileWriter::IndexFileWriter(std::unique_ptr<FinishingWriter> inner) : inner_(std::move(inner)) {
  buffer_.reserve(kBufferSize);
}

IndexFileWriter::~IndexFileWriter() {
  if (inner_ && !buffer_.empty()) (void)write_out_buffer();
}

IoResult<void> IndexFileWriter::write_out_buffer() {
  if (buffer_.empty()) return ok();
  auto r = inner_->write_all(buffer_);
  // Like the data, the buffer is gone either way: a failed file is abandoned.
  buffer_.clear();
  return r;
}

IoResult<size_t> IndexFileWriter::write(std::span<const uint8_t> bytes) {
  SORVANE_TRY(write_all(bytes));
  return bytes.size();
}

IoResult<void> IndexFileWriter::write_all(std::span<const uint8_t> bytes) {
  if (!inner_) fatal("write to a finished index file");
  // With 8000 bytes buffered, a write of 192 still fits; one of 193 first sends the 8000 on. Doing
  // that first keeps the order when the new bytes bypass the buffer.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto r = write_out_buffer(); !r) return r;
    // Large writes bypass the buffer.
    if (bytes.size() >= kBufferSize) return inner_->write_all(bytes);
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return ok();
}

IoResult<void> IndexFileWriter::flush() {
  if (!inner_) fatal("flush of a finished index file");
  if (auto r = write_out_buffer(); !r) return r;
  return inner_->flush();
}

IoResult<void> IndexFileWriter::finish() {
  if (!inner_) fatal("index file finished twice");
  auto inner = std::move(inner_);
  if (!buffer_.empty()) {
    auto r = inner->write_all(buffer_);
    buffer_.clear();
    if (!r) return r;
  }
  return inner->finish();
}

std::unique_ptr<FinishingWriter> IndexFileWriter::into_inner() {
  // With inner_ gone, the destructor would drop bytes still buffered.
  SORVANE_ASSERT(buffer_.empty());
  return std::move(inner_);
}

}  // namespace sorvane
