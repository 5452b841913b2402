#pragma once
// Helpers shared by this package's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar::testing {

inline OwnedBytes owned(std::vector<uint8_t> bytes) { return OwnedBytes::from_vector(std::move(bytes)); }

inline std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// A sink that fails every write, for the error paths of writers.
class FailingWriter final : public Writer {
 public:
  IoResult<size_t> write(std::span<const uint8_t>) override { return err(IoError::invalid_data("sink broken")); }
  IoResult<void> write_all(std::span<const uint8_t>) override { return err(IoError::invalid_data("sink broken")); }
  IoResult<void> flush() override { return ok(); }
};

}  // namespace sorvane::columnar::testing
