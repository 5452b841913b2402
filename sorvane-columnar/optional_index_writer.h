#pragma once
// Writing the optional index (layout in optional_index.h).
//
// OptionalIndexWriter takes the non-null rows in strictly increasing order
// and streams them out block by block: only the current block's in-block
// offsets (at most 65,536 u16) and one descriptor per block are buffered.
// A block with fewer than 5,120 rows is written sparse, else dense. A row
// that does not increase or is not below the row count is refused as
// invalid data (the index would otherwise claim rows it cannot hold).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

// Writes one non-empty block from its increasing in-block offsets and
// returns the number of bytes written (2 * count, or 10,240 when dense).
IoResult<uint64_t> optional_index_write_block(std::span<const uint16_t> offsets, Writer& out);

class OptionalIndexWriter {
 public:
  // The row count is written before the first block.
  OptionalIndexWriter(uint32_t num_rows, Writer& out) : num_rows_(num_rows), out_(out) {}

  IoResult<void> add_row(uint32_t row);
  // Writes the last block, the descriptors and the block count; returns the
  // byte length of the whole index.
  IoResult<uint64_t> finish();

 private:
  IoResult<void> start();
  IoResult<void> flush_block();

  uint32_t num_rows_;
  Writer& out_;
  bool started_ = false;
  uint32_t block_num_ = 0;
  std::vector<uint16_t> offsets_;
  std::vector<uint32_t> descriptors_;
  std::optional<uint32_t> last_row_;
  uint64_t written_ = 0;
};

// The whole index of `rows` (strictly increasing, each below num_rows).
IoResult<uint64_t> serialize_optional_index(std::span<const uint32_t> rows, uint32_t num_rows, Writer& out);

}  // namespace sorvane::columnar
