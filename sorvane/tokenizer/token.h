#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace sorvane {

// One piece of analysed text. Offsets are byte offsets into the analysed
// text (end exclusive) and keep pointing there even when filters change the
// length of `text`.
struct Token {
  // A working token starts "before the first token": its position is the
  // largest value, so the first token made from it gets position 0 by
  // wrapping addition.
  static constexpr std::uint64_t kNoPosition = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t offset_from = 0;
  std::uint64_t offset_to = 0;
  std::uint64_t position = kNoPosition;
  std::string text;
  std::uint64_t position_length = 1;

  // Back to the fresh state for a new text; the text's storage is kept.
  void reset() {
    offset_from = 0;
    offset_to = 0;
    position = kNoPosition;
    text.clear();
    position_length = 1;
  }

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace sorvane
