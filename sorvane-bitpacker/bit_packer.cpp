/*
 * Computes bit widths and moves finished words, or the last partial one, from the packer to a byte
 * vector or a Writer. A stream is complete only after flush or close.
 */
#include "sorvane-bitpacker/bit_packer.h"

#include <bit>

#include "sorvane-common/little_endian.h"

namespace sorvane {

uint8_t compute_num_bits(uint64_t v) {
  if (v >= (uint64_t{1} << 56)) return 64;
  // countl_zero(0) is 64, so 0 gets width 0; 255 has 56 leading zeros and gets 8.
  return static_cast<uint8_t>(64 - std::countl_zero(v));
}

void BitPacker::append_word(std::vector<uint8_t>& out) const { write_u64(full_word_, out); }

IoResult<void> BitPacker::write(uint64_t value, uint8_t num_bits, Writer& out) {
  if (pending(value, num_bits)) return write_u64(full_word_, out);
  return ok();
}

void BitPacker::flush(std::vector<uint8_t>& out) {
  if (mini_buffer_written_ == 0) return;
  uint8_t buf[8];
  store_u64_le(buf, mini_buffer_);
  // Rounds up to whole bytes: 51 pending bits give (51 + 7) / 8 = 7.
  out.insert(out.end(), buf, buf + (mini_buffer_written_ + 7) / 8);
  mini_buffer_ = 0;
  mini_buffer_written_ = 0;
}

IoResult<void> BitPacker::flush(Writer& out) {
  if (mini_buffer_written_ == 0) return ok();
  uint8_t buf[8];
  store_u64_le(buf, mini_buffer_);
  const size_t n = (mini_buffer_written_ + 7) / 8;
  // Resetting before the write means a failed write is not repeated by a second flush.
  mini_buffer_ = 0;
  mini_buffer_written_ = 0;
  return out.write_all(std::span<const uint8_t>(buf, n));
}

}  // namespace sorvane
