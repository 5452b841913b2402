#pragma once
// PositionReader: reads a term's position values by index.
//
// A term's positions bytes are VInt B (full blocks), B bit-width bytes, the
// B packed blocks of 128 values, then the remaining values as VInts (see
// positions_serializer.h). Values are each document's first position, then
// the gaps between its positions, document after document.
//
// The reader keeps an anchor: the first block of the slices it still walks
// (a multiple of 128 values into the term). Reads at or after the anchor
// step forward from it, summing only the widths of the blocks they skip;
// a read before the anchor rewinds to the term's first block. One block of
// 128 values is decoded at a time, only when read. Widths and offsets are
// checked against the term's bytes: a damaged block makes `read` fail
// without reading outside them.

#include <cstdint>
#include <span>

#include "sorvane-common/owned_bytes.h"
#include "sorvane/core/engine_error.h"

namespace sorvane {

class PositionReader {
 public:
  // The reader over a term's positions bytes; fails when the width count
  // is unreadable or runs past the bytes.
  static EngineResult<PositionReader> open(OwnedBytes term_positions);

  // Fills `out` with the values from index `offset` on.
  EngineResult<void> read(uint64_t offset, std::span<uint32_t> out);
  // No term holds more values than this (its full blocks and a tail).
  uint64_t max_values() const { return (uint64_t{bit_widths_.len()} + 1) * 128; }

 private:
  static constexpr uint64_t kNoBlock = 0x7fffffffffffffff;

  PositionReader(OwnedBytes bit_widths, OwnedBytes positions)
      : bit_widths_(std::move(bit_widths)), positions_(std::move(positions)) {}

  // Moves the anchor forward by `blocks` full blocks.
  EngineResult<void> skip_blocks(uint64_t blocks);
  // Decodes block `index` after the anchor into the buffer.
  EngineResult<void> load_block(uint64_t index);

  OwnedBytes bit_widths_;    // every width of the term
  OwnedBytes positions_;     // every packed block, then the VInt tail
  size_t anchor_width_ = 0;  // widths before the anchor
  size_t anchor_byte_ = 0;   // packed bytes before the anchor
  uint64_t anchor_offset_ = 0;
  uint64_t block_offset_ = kNoBlock;
  uint32_t buffer_[128] = {};
  uint32_t buffer_len_ = 0;
};

}  // namespace sorvane
