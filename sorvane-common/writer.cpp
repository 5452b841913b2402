#include "sorvane-common/writer.h"

namespace sorvane {

IoResult<void> Writer::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return err(n.error());
    }
    if (*n == 0) return err(IoError::write_zero());
    bytes = bytes.subspan(*n);
  }
  return ok();
}

IoResult<size_t> CountingWriter::write(std::span<const uint8_t> bytes) {
  auto n = inner_.write(bytes);
  if (n) written_ += *n;
  return n;
}

IoResult<void> CountingWriter::write_all(std::span<const uint8_t> bytes) {
  auto r = inner_.write_all(bytes);
  // On failure the inner writer may have taken part of the bytes; the count
  // is only meaningful for a stream that is still healthy.
  if (r) written_ += bytes.size();
  return r;
}

}  // namespace sorvane
