#pragma once
// SegmentId: the 16 random bytes that name a segment and stem its files.
//
// Made from the operating system's entropy source (getrandom) as a
// version-4 random identifier: the high nibble of byte 6 is 4 and the top
// two bits of byte 8 are 1 0. Two text forms:
//   file names  32 lower-case hex digits, bytes in order, high nibble first
//   meta.json   the same with '-' after digits 8, 12, 16 and 20 (36 chars)
// `parse_segment_id` reads any standard UUID text form: 32 digits, the
// hyphenated form, that form in braces or behind "urn:uuid:", either case.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "sorvane-common/io_result.h"
#include "sorvane-common/result.h"

namespace sorvane {

// Fills the buffer with random bytes, or fails.
using EntropySource = std::function<IoResult<void>(std::span<uint8_t>)>;

// getrandom(2), retried when interrupted.
const EntropySource& os_entropy_source();

class SegmentId {
 public:
  SegmentId() = default;
  explicit SegmentId(std::array<uint8_t, 16> bytes) : bytes_(bytes) {}

  // A fresh version-4 id. A failing source stops the process with
  // "could not retrieve random bytes for uuid: " and the error.
  static SegmentId generate(const EntropySource& source = os_entropy_source());

  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  // 32 lower-case hex digits (file names).
  std::string short_form() const;
  // 8-4-4-4-12 lower-case hex digits (meta.json).
  std::string uuid_string() const;

  friend auto operator<=>(const SegmentId&, const SegmentId&) = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

// The id written in any standard UUID text form; the error is the reason
// the text is not one ("invalid length: ...", "invalid character: ...",
// "invalid group ...").
Result<SegmentId> parse_segment_id(std::string_view text);

}  // namespace sorvane

template <>
struct std::hash<sorvane::SegmentId> {
  size_t operator()(const sorvane::SegmentId& id) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size()));
  }
};
