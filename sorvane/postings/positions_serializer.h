#pragma once
// PositionsSerializer: the positions of one field's terms in ".pos".
//
// Positions of one term, counted from the start of the field's section:
//   VInt (u64)  number of full blocks B
//   B bytes     the bit width of each full block
//   B blocks    packed blocks of 128 position values (block_packer.h)
//   tail        the remaining values as VInts
// The values are, document after document, each document's first position
// followed by the differences of its consecutive positions; blocks run
// across document boundaries (term frequencies say where a document ends).
// A term without positions takes the single byte 0x80.

#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane/postings/block_packer.h"

namespace sorvane {

class PositionsSerializer {
 public:
  // Appends position deltas of the current term.
  void write_all(std::span<const uint32_t> deltas);
  // Ends the current term and starts the next one. Terms reach `out` in
  // runs of a few kilobytes: most take a few bytes, and each write passes
  // through the file's layers of writers.
  IoResult<void> close_term(Writer& out);
  // Writes the ended terms still held to `out`; for the end of the field.
  IoResult<void> flush(Writer& out);
  // Bytes of the field's section so far, the ended terms held included.
  uint64_t written_bytes() const { return written_; }

 private:
  static constexpr size_t kWriteRun = 8192;

  uint32_t block_[kBlockLen];
  size_t block_len_ = 0;
  std::vector<uint8_t> bit_widths_;
  // The ended terms not yet written, then the current term's packed blocks
  // from term_start_.
  std::vector<uint8_t> packed_;
  size_t term_start_ = 0;
  std::vector<uint8_t> head_;
  uint64_t written_ = 0;
};

}  // namespace sorvane
