#pragma once
// Helpers of the fuzz targets: the input as the engine's byte types, and a
// cursor that takes fixed-size numbers off the front of an input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/owned_bytes.h"

namespace fuzz {

// A copy of the input, so a reader that keeps bytes owns them.
inline sorvane::OwnedBytes owned(std::span<const std::uint8_t> bytes) {
  return sorvane::OwnedBytes::from_string(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
inline sorvane::FileSlice slice(std::span<const std::uint8_t> bytes) {
  return sorvane::FileSlice::from_bytes(owned(bytes));
}

// Takes little-endian numbers off the front; past the end they read as 0.
class InputCursor {
 public:
  InputCursor(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  template <class T>
  T take() {
    T value = 0;
    const std::size_t n = std::min(sizeof(T), rest_.size());
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<T>(static_cast<T>(rest_[i]) << (8 * i));
    rest_ = rest_.subspan(n);
    return value;
  }
  // At most `n` bytes.
  std::span<const std::uint8_t> take_bytes(std::size_t n) {
    n = std::min(n, rest_.size());
    auto out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }
  std::span<const std::uint8_t> rest() const { return rest_; }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace fuzz
