#pragma once
// Fixed-width bit packing: the writer side and the width rule.
//
// Layout: a stream holds n values of one width w (0..56 or 64). Value i
// occupies stream bits i*w .. (i+1)*w - 1, least significant bit first;
// stream bit k is bit (k mod 8) of byte k/8. Seen as little-endian u64
// words, a value that does not fit in the rest of a word keeps its low bits
// at the top of that word and continues at the bottom of the next.
// The stream is exactly ceil(n*w/8) bytes: no padding, no count, no width
// (formats that embed a stream store those themselves).
//
// Widths 57..63 never occur: with w <= 56 a value plus its bit offset in its
// first byte spans at most 63 bits, so one unaligned 8-byte load reads it;
// with w = 64 every value starts on a byte boundary.

#include <cstdint>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane {

// Width for a maximum value v: 0 for 0, the number of significant bits for
// v < 2^56, and 64 from 2^56 on.
uint8_t compute_num_bits(uint64_t v);

class BitPacker {
 public:
  BitPacker() = default;

  // Appends one value of `num_bits` bits. The value must fit; it is not
  // masked.
  void write(uint64_t value, uint8_t num_bits, std::vector<uint8_t>& out) {
    if (pending(value, num_bits)) append_word(out);
  }
  IoResult<void> write(uint64_t value, uint8_t num_bits, Writer& out);

  // Writes the pending partial word (ceil(bits/8) bytes), if any.
  void flush(std::vector<uint8_t>& out);
  IoResult<void> flush(Writer& out);
  // The same as flush: nothing else is written.
  void close(std::vector<uint8_t>& out) { flush(out); }
  IoResult<void> close(Writer& out) { return flush(out); }

 private:
  // Adds the value to the mini buffer; true when a full word is ready in
  // `full_word_`.
  bool pending(uint64_t value, uint8_t num_bits);
  void append_word(std::vector<uint8_t>& out) const;

  uint64_t mini_buffer_ = 0;
  uint32_t mini_buffer_written_ = 0;
  uint64_t full_word_ = 0;
};

inline bool BitPacker::pending(uint64_t value, uint8_t num_bits) {
  const uint32_t filled = mini_buffer_written_;
  // Shifting by 64 is undefined; a value written at offset 64 never happens
  // because a full buffer is emptied at once.
  mini_buffer_ |= value << filled;
  const uint32_t total = filled + num_bits;
  if (total > 64) {
    full_word_ = mini_buffer_;
    mini_buffer_ = value >> (64 - filled);
    mini_buffer_written_ = total - 64;
    return true;
  }
  if (total == 64) {
    full_word_ = mini_buffer_;
    mini_buffer_ = 0;
    mini_buffer_written_ = 0;
    return true;
  }
  mini_buffer_written_ = total;
  return false;
}

}  // namespace sorvane
