/*
 * Measures and writes u64 sequences in three encodings: bit-packed offsets from the minimum,
 * residuals from one line, and residuals from a line per block. An estimator takes the values
 * through collect, then finalize, then estimate, and serialize writes the payload from a new pass.
 * Line residuals are wrapping u64 differences, so the lines must lie at or below the values for
 * the packed widths to stay small.
 */
#include "sorvane-columnar/u64_codec_estimators.h"

#include <cmath>

#include "sorvane-bitpacker/bit_packer.h"
#include "sorvane-bitpacker/bit_unpacker.h"
#include "sorvane-common/fatal.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

namespace {

// Added to a wrapped residual so that signed order becomes unsigned order: -1 maps to 2^63 - 2, 0
// to 2^63 - 1 and 1 to 2^63. This holds for residuals from -(2^63 - 1) to 2^63.
constexpr uint64_t kKeyOffset = (uint64_t{1} << 63) - 1;

IoResult<void> write_bytes(Writer& out, const std::vector<uint8_t>& bytes) { return out.write_all(bytes); }

// The subtraction wraps, so a value one below the line counts as 2^64 - 1 and not as a small
// residual.
uint64_t max_residual(const Line& line, std::span<const uint64_t> ys) {
  uint64_t max = 0;
  for (size_t j = 0; j < ys.size(); ++j) {
    const uint64_t residual = ys[j] - line.eval(static_cast<uint32_t>(j));
    if (residual > max) max = residual;
  }
  return max;
}

class SpanIterator final : public U64Iterator {
 public:
  explicit SpanIterator(std::span<const uint64_t> values) : values_(values) {}
  std::optional<uint64_t> next() override {
    if (pos_ == values_.size()) return std::nullopt;
    return values_[pos_++];
  }

 private:
  std::span<const uint64_t> values_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<U64Iterator> SpanU64Source::iter() const { return std::make_unique<SpanIterator>(values_); }

// ---- Bitpacked ----

std::optional<uint64_t> BitpackedEstimator::estimate(const ColumnStats& stats) const {
  // The stats alone determine this size, which is why collect and finalize do nothing for this
  // codec.
  return stats.num_bytes() + bitpacked_stream_len(stats.num_rows, compute_num_bits(stats.amplitude()));
}

IoResult<void> BitpackedEstimator::serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const {
  std::vector<uint8_t> header;
  stats.serialize(header);
  if (auto r = write_bytes(out, header); !r) return r;
  const uint8_t num_bits = compute_num_bits(stats.amplitude());
  const DividerU64 divider(stats.gcd);
  BitPacker packer;
  for (uint32_t i = 0; i < stats.num_rows; ++i) {
    const auto value = values.next();
    SORVANE_ASSERT(value.has_value());
    // With min 100 and gcd 10, the value 130 is stored as 3.
    if (auto r = packer.write(divider.divide(*value - stats.min), num_bits, out); !r) return r;
  }
  return packer.close(out);
}

// ---- Linear ----

void LinearEstimator::observe(uint32_t position, uint64_t value) {
  const uint64_t key = value - line_.eval(position) + kKeyOffset;
  if (key < min_key_) min_key_ = key;
  if (key > max_key_) max_key_ = key;
}

// Values are held back until there are enough to train the line, then measured at positions 0 to
// 511. Later values are measured as they come, with count_ as their position.
void LinearEstimator::collect(uint64_t value) {
  if (fitted_) {
    observe(count_, value);
    ++count_;
    return;
  }
  buffer_.push_back(value);
  if (buffer_.size() < kLinearBlockLen) return;
  line_ = Line::train(buffer_);
  for (uint32_t j = 0; j < kLinearBlockLen; ++j) observe(j, buffer_[j]);
  count_ = kLinearBlockLen;
  buffer_ = {};
  fitted_ = true;
}

// If the residuals run from -3 to 5, min_key_ is kKeyOffset - 3, so the intercept drops by 3 and
// the residuals then run from 0 to 8. The difference wraps and so acts as a negative shift.
void LinearEstimator::finalize() {
  // Move the line down onto the smallest residual, which then becomes 0.
  if (fitted_) line_.intercept += min_key_ - kKeyOffset;
}

std::optional<uint64_t> LinearEstimator::estimate(const ColumnStats& stats) const {
  if (!fitted_) return std::nullopt;
  // The keys predate the shift in finalize, but their distance is the same as that between the
  // shifted residuals.
  const uint8_t num_bits = compute_num_bits(max_key_ - min_key_);
  return stats.num_bytes() + line_.num_bytes() + 1 + bitpacked_stream_len(stats.num_rows, num_bits);
}

IoResult<void> LinearEstimator::serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const {
  const uint8_t num_bits = compute_num_bits(max_key_ - min_key_);
  std::vector<uint8_t> header;
  stats.serialize(header);
  line_.serialize(header);
  header.push_back(num_bits);
  if (auto r = write_bytes(out, header); !r) return r;
  BitPacker packer;
  for (uint32_t i = 0; i < stats.num_rows; ++i) {
    const auto value = values.next();
    SORVANE_ASSERT(value.has_value());
    // Raw values are used, without removing min or gcd, so that the residuals match those seen by
    // observe. Position i must count from 0 as it did there.
    if (auto r = packer.write(*value - line_.eval(i), num_bits, out); !r) return r;
  }
  return packer.close(out);
}

// ---- BlockwiseLinear ----

void BlockwiseLinearEstimator::account_block() {
  const Line line = Line::train(block_);
  data_bytes_ += bitpacked_stream_len(block_.size(), compute_num_bits(max_residual(line, block_)));
  // The extra byte is the block's bit width, which serialize writes after the line.
  meta_bytes_ += line.num_bytes() + 1;
}

void BlockwiseLinearEstimator::collect(uint64_t value) {
  if (block_.capacity() == 0) block_.reserve(kLinearBlockLen);
  block_.push_back(value);
  if (block_.size() == kLinearBlockLen) {
    account_block();
    block_.clear();
  }
}

// Of 1,000 values, collect accounts for the first 512; the other 488 are counted here.
void BlockwiseLinearEstimator::finalize() {
  if (!block_.empty()) {
    account_block();
    block_.clear();
  }
}

std::optional<uint64_t> BlockwiseLinearEstimator::estimate(const ColumnStats& stats) const {
  // The 4 is the length of the metadata, written last by serialize.
  const uint64_t size = stats.num_bytes() + meta_bytes_ + data_bytes_ + 4;
  if (stats.gcd <= 1) return size;
  // The blocks were measured on raw values but are written divided by the
  // gcd: subtract the expected saving, computed in single precision.
  const float bits_saved = std::floor(std::log2(static_cast<float>(stats.gcd)));
  // A gcd of 1,000 saves floor(9.97) = 9 bits per row, so 8,000 rows save 9,000 bytes.
  const auto saving = static_cast<uint64_t>(bits_saved * static_cast<float>(stats.num_rows) * 0.125f);
  // The saving is only an expectation and can exceed the size; returning 0 avoids an unsigned
  // wrap.
  return saving > size ? 0 : size - saving;
}

IoResult<void> BlockwiseLinearEstimator::serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const {
  std::vector<uint8_t> header;
  stats.serialize(header);
  if (auto r = write_bytes(out, header); !r) return r;
  const DividerU64 divider(stats.gcd);
  // Rounds up, so 1,000 rows make 2 blocks.
  const uint32_t num_blocks = (stats.num_rows + kLinearBlockLen - 1) / kLinearBlockLen;
  std::vector<uint64_t> buffer;
  buffer.reserve(kLinearBlockLen);
  std::vector<uint8_t> meta;
  BitPacker packer;
  for (uint32_t b = 0; b < num_blocks; ++b) {
    buffer.clear();
    while (buffer.size() < kLinearBlockLen) {
      const auto value = values.next();
      if (!value) break;
      buffer.push_back(divider.divide(*value - stats.min));
    }
    // Happens when the iterator runs out before the row count that num_blocks was derived from.
    if (buffer.empty()) fatal("assertion failed: !buffer.is_empty()");
    const Line line = Line::train(buffer);
    uint8_t num_bits = 0;
    for (size_t j = 0; j < buffer.size(); ++j) {
      // Residuals replace the values in place, because the widest one must be known before the
      // first is packed.
      buffer[j] -= line.eval(static_cast<uint32_t>(j));
      const uint8_t bits = compute_num_bits(buffer[j]);
      if (bits > num_bits) num_bits = bits;
    }
    // A full block of 512 residuals at n bits takes exactly 64n bytes, so blocks of different
    // widths can follow each other without a flush in between.
    for (uint64_t residual : buffer) {
      if (auto r = packer.write(residual, num_bits, out); !r) return r;
    }
    line.serialize(meta);
    meta.push_back(num_bits);
  }
  // The packed data has to be out before the metadata, which bypasses the packer.
  if (auto r = packer.flush(out); !r) return r;
  if (auto r = write_bytes(out, meta); !r) return r;
  const auto meta_len = static_cast<uint32_t>(meta.size());
  // Lowest byte first. Coming last, the length lets the metadata be located from the end of the
  // payload.
  const uint8_t len_bytes[4] = {static_cast<uint8_t>(meta_len), static_cast<uint8_t>(meta_len >> 8),
                                static_cast<uint8_t>(meta_len >> 16), static_cast<uint8_t>(meta_len >> 24)};
  return out.write_all(len_bytes);
}

std::unique_ptr<ColumnCodecEstimator> make_estimator(CodecType codec) {
  switch (codec) {
    case CodecType::Bitpacked: return std::make_unique<BitpackedEstimator>();
    case CodecType::Linear: return std::make_unique<LinearEstimator>();
    case CodecType::BlockwiseLinear: return std::make_unique<BlockwiseLinearEstimator>();
  }
  // Reached only by a value outside the three cases above.
  fatal("unknown codec type");
}

}  // namespace sorvane::columnar
