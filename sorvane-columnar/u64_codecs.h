#pragma once
// The three codecs of u64 column values and their typed readers.
//
// A stored sequence is one codec tag byte followed by the codec's payload;
// every payload starts with the ColumnStats header (column_stats.h). Bit
// streams follow the bit packer's layout (no padding after the last value).
//
//   tag 0  Bitpacked        stats | stream of (v - min) / gcd, width from
//                           compute_num_bits(amplitude), not stored
//   tag 1  Linear           stats | VInt slope | VInt intercept | u8 width |
//                           stream of residuals v - line.eval(i)  (wrapping;
//                           min and gcd take no part in decoding)
//   tag 2  BlockwiseLinear  stats | streams of all blocks back to back |
//                           per block: VInt slope, VInt intercept, u8 width |
//                           u32 LE byte length of the block records
//
// BlockwiseLinear cuts the positions in blocks of 512; block b models the
// normalised values (v - min) / gcd at local positions 0..511 with its own
// line, and its stream starts at the sum of 64 * width over earlier blocks.
//
// The codec structs below decode u64 values; CodecColumnValues<T, Codec> is
// the shared reader of type T on top of one (BitpackedReader<T>, ...).
// Opening checks every width and length taken from the bytes, so a damaged
// payload is refused as invalid data and no read leaves the payload.

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "sorvane-bitpacker/bit_packer.h"
#include "sorvane-bitpacker/bit_unpacker.h"
#include "sorvane-columnar/column_stats.h"
#include "sorvane-columnar/column_values.h"
#include "sorvane-columnar/line.h"
#include "sorvane-columnar/monotonic_mapping.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"

namespace sorvane::columnar {

enum class CodecType : uint8_t { Bitpacked = 0, Linear = 1, BlockwiseLinear = 2 };

inline constexpr uint32_t kLinearBlockLen = 512;

// Bytes a stream of n values of `num_bits` bits takes.
inline constexpr uint64_t bitpacked_stream_len(uint64_t n, uint8_t num_bits) { return (n * num_bits + 7) / 8; }

class BitpackedCodec {
 public:
  // `payload` is everything after the codec tag.
  static IoResult<BitpackedCodec> open(OwnedBytes payload);

  uint64_t get_u64(uint32_t idx) const { return stats_.min + stats_.gcd * unpacker_.get(idx, data_); }
  // Replaces `output` with the positions in [start, min(end, num_rows)) whose
  // value lies in [lo, hi]; empties it when the range misses [min, max].
  void row_ids_in_range(uint64_t lo, uint64_t hi, uint32_t start, uint32_t end, std::vector<uint32_t>& output) const;
  const ColumnStats& stats() const { return stats_; }
  const BitUnpacker& unpacker() const { return unpacker_; }

 private:
  BitpackedCodec(OwnedBytes owner, ColumnStats stats, BitUnpacker unpacker)
      : owner_(std::move(owner)), data_(owner_.bytes()), stats_(stats), unpacker_(unpacker) {}
  OwnedBytes owner_;
  std::span<const uint8_t> data_;
  ColumnStats stats_;
  BitUnpacker unpacker_;
};

class LinearCodec {
 public:
  static IoResult<LinearCodec> open(OwnedBytes payload);

  uint64_t get_u64(uint32_t idx) const { return line_.eval(idx) + unpacker_.get(idx, data_); }
  const ColumnStats& stats() const { return stats_; }
  const Line& line() const { return line_; }
  const BitUnpacker& unpacker() const { return unpacker_; }

 private:
  LinearCodec(OwnedBytes owner, std::span<const uint8_t> data, ColumnStats stats, Line line, BitUnpacker unpacker)
      : owner_(std::move(owner)), data_(data), stats_(stats), line_(line), unpacker_(unpacker) {}
  OwnedBytes owner_;
  std::span<const uint8_t> data_;
  ColumnStats stats_;
  Line line_;
  BitUnpacker unpacker_;
};

class BlockwiseLinearCodec {
 public:
  struct Block {
    Line line;
    BitUnpacker unpacker;
    uint64_t data_start;
  };

  static IoResult<BlockwiseLinearCodec> open(OwnedBytes payload);

  uint64_t get_u64(uint32_t idx) const {
    const Block& block = (*blocks_)[idx >> 9];
    const uint32_t local = idx & (kLinearBlockLen - 1);
    const uint64_t normalised = block.line.eval(local) + block.unpacker.get(local, data_.subspan(block.data_start));
    return stats_.min + stats_.gcd * normalised;
  }
  const ColumnStats& stats() const { return stats_; }
  const std::vector<Block>& blocks() const { return *blocks_; }

 private:
  BlockwiseLinearCodec(OwnedBytes owner, std::span<const uint8_t> data, ColumnStats stats,
                       std::shared_ptr<const std::vector<Block>> blocks)
      : owner_(std::move(owner)), data_(data), stats_(stats), blocks_(std::move(blocks)) {}
  OwnedBytes owner_;
  std::span<const uint8_t> data_;
  ColumnStats stats_;
  std::shared_ptr<const std::vector<Block>> blocks_;
};

// The row-by-row range filter of the line codecs: appends (never clears) the
// positions in [start, min(end, num_rows)) whose value lies in [lo, hi].
template <class Codec>
void scan_rows_in_range(const Codec& codec, uint64_t lo, uint64_t hi, uint32_t start, uint32_t end,
                        std::vector<uint32_t>& output) {
  const uint32_t stop = end < codec.stats().num_rows ? end : codec.stats().num_rows;
  for (uint32_t p = start; p < stop; ++p) {
    const uint64_t v = codec.get_u64(p);
    if (lo <= v && v <= hi) output.push_back(p);
  }
}

template <class T, class Codec>
class CodecColumnValues final : public ColumnValues<T> {
  using Mapping = MonotonicMapping<T>;

 public:
  explicit CodecColumnValues(Codec codec) : codec_(std::move(codec)) {}

  const Codec& codec() const { return codec_; }

  T get_val(uint32_t idx) const override { return Mapping::from_u64(codec_.get_u64(idx)); }

  void get_vals(std::span<const uint32_t> indexes, std::span<T> output) const override {
    SORVANE_ASSERT(indexes.size() == output.size());
    size_t i = 0;
    for (; i + 4 <= indexes.size(); i += 4) {
      output[i] = Mapping::from_u64(codec_.get_u64(indexes[i]));
      output[i + 1] = Mapping::from_u64(codec_.get_u64(indexes[i + 1]));
      output[i + 2] = Mapping::from_u64(codec_.get_u64(indexes[i + 2]));
      output[i + 3] = Mapping::from_u64(codec_.get_u64(indexes[i + 3]));
    }
    for (; i < indexes.size(); ++i) output[i] = Mapping::from_u64(codec_.get_u64(indexes[i]));
  }

  void get_range(uint64_t start, std::span<T> output) const override {
    for (size_t k = 0; k < output.size(); ++k) {
      output[k] = Mapping::from_u64(codec_.get_u64(static_cast<uint32_t>(start + k)));
    }
  }

  void get_row_ids_for_value_range(T lo, T hi, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& output) const override {
    const uint64_t lo_u64 = Mapping::to_u64(lo);
    const uint64_t hi_u64 = Mapping::to_u64(hi);
    if constexpr (std::is_same_v<Codec, BitpackedCodec>) {
      codec_.row_ids_in_range(lo_u64, hi_u64, start, end, output);
    } else {
      scan_rows_in_range(codec_, lo_u64, hi_u64, start, end, output);
    }
  }

  T min_value() const override { return Mapping::from_u64(codec_.stats().min); }
  T max_value() const override { return Mapping::from_u64(codec_.stats().max); }
  uint32_t num_vals() const override { return codec_.stats().num_rows; }

 private:
  Codec codec_;
};

template <class T>
using BitpackedReader = CodecColumnValues<T, BitpackedCodec>;
template <class T>
using LinearReader = CodecColumnValues<T, LinearCodec>;
template <class T>
using BlockwiseLinearReader = CodecColumnValues<T, BlockwiseLinearCodec>;

}  // namespace sorvane::columnar
