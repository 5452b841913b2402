#pragma once
// Helpers of the fuzz targets: the input as the engine's byte types, a
// cursor that takes fixed-size numbers off the front of an input, and the
// keys kept from a stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/owned_bytes.h"

namespace fuzz {

// A copy of the input, so a reader that keeps bytes owns them.
inline sorvane::OwnedBytes owned(std::span<const std::uint8_t> bytes) {
  return sorvane::OwnedBytes::from_string(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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

// Keys kept from a stream, in one buffer (an allocation per key made the
// key-heavy targets slow), up to a budget of bytes in all: damaged bytes can
// make many keys as long as the input, and the budget keeps an input's cost
// in proportion to its size.
class KeptKeys {
 public:
  explicit KeptKeys(std::size_t budget) : budget_(budget) {}

  // Keeps `key` while the budget lasts.
  void offer(std::span<const std::uint8_t> key) {
    if (bytes_.size() >= budget_) return;
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    ends_.push_back(bytes_.size());
  }
  std::size_t size() const { return ends_.size(); }
  std::span<const std::uint8_t> operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::span<const std::uint8_t>(bytes_).subspan(begin, ends_[i] - begin);
  }

 private:
  std::size_t budget_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> ends_;
};

}  // namespace fuzz
