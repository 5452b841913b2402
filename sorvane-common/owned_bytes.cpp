/*
 * Builds views whose shared owner keeps the bytes alive, and narrows them without copying.
 */
#include "sorvane-common/owned_bytes.h"

#include "sorvane-common/fatal.h"

namespace sorvane {

OwnedBytes OwnedBytes::from_vector(std::vector<uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  // Read before the owner is moved into the result, which leaves it null.
  const uint8_t* data = owner->data();
  const size_t len = owner->size();
  return OwnedBytes(std::move(owner), data, len);
}

OwnedBytes OwnedBytes::from_string(std::string_view text) {
  return from_vector(std::vector<uint8_t>(text.begin(), text.end()));
}

OwnedBytes OwnedBytes::slice(size_t from, size_t to) const {
  // Also keeps to - from from wrapping below zero.
  SORVANE_ASSERT(from <= to && to <= len_);
  return OwnedBytes(owner_, data_ + from, to - from);
}

}  // namespace sorvane
