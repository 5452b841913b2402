#pragma once
// OwnedBytes: an immutable view on bytes that keep themselves alive.
//
// A view is (first visible byte, length) plus a shared handle on the owner of
// the full bytes: a vector handed over by the creator, nothing for static
// bytes, or a read-only memory map. Copying a view shares the owner (atomic
// count); the owner is freed or unmapped when the last view on it goes.
// Views are never written through, so any number of threads may read them.
// Slicing never copies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane {

class OwnedBytes {
 public:
  OwnedBytes() = default;  // empty

  static OwnedBytes empty() { return OwnedBytes(); }
  static OwnedBytes from_vector(std::vector<uint8_t> bytes);
  static OwnedBytes from_string(std::string_view text);  // copies
  // Bytes that live for the whole program.
  static OwnedBytes from_static_bytes(std::span<const uint8_t> bytes) {
    return OwnedBytes(nullptr, bytes.data(), bytes.size());
  }
  // A view on bytes kept alive by `owner` (for example a memory map).
  static OwnedBytes from_owner(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes) {
    return OwnedBytes(std::move(owner), bytes.data(), bytes.size());
  }

  std::span<const uint8_t> bytes() const { return {data_, len_}; }
  const uint8_t* data() const { return data_; }
  size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  std::string_view as_chars() const { return {reinterpret_cast<const char*>(data_), len_}; }

  // The sub-view [from, to); requires from <= to <= len() (a caller that
  // takes the bounds from file contents checks them first).
  OwnedBytes slice(size_t from, size_t to) const;
  OwnedBytes slice_from(size_t from) const { return slice(from, len_); }
  OwnedBytes slice_to(size_t to) const { return slice(0, to); }
  // (first k bytes, the rest); requires k <= len().
  std::pair<OwnedBytes, OwnedBytes> split_at(size_t k) const { return {slice(0, k), slice(k, len_)}; }

  const std::shared_ptr<const void>& owner() const { return owner_; }

 private:
  OwnedBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t len)
      : owner_(std::move(owner)), data_(data), len_(len) {}

  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t len_ = 0;
};

}  // namespace sorvane
