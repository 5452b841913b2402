#pragma once
// Size estimators of the u64 codecs, used to choose a codec per sequence.
//
// Every candidate sees each value once (`collect`), is finalised, and then
// estimates its encoded size from the stats (nothing when it cannot encode
// the sequence). The chosen estimator also writes its payload from a second
// pass over the values. Memory stays bounded: the linear estimator keeps
// only the first 512 values, the blockwise one the current block of 512.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane-columnar/column_stats.h"
#include "sorvane-columnar/line.h"
#include "sorvane-columnar/u64_codecs.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

// One pass over a sequence of u64 values.
class U64Iterator {
 public:
  virtual ~U64Iterator() = default;
  virtual std::optional<uint64_t> next() = 0;
};

// A sequence of u64 values that can be walked more than once.
class U64ValuesSource {
 public:
  virtual ~U64ValuesSource() = default;
  virtual std::unique_ptr<U64Iterator> iter() const = 0;
};

// A source over values held in memory (the span must outlive the source).
class SpanU64Source final : public U64ValuesSource {
 public:
  explicit SpanU64Source(std::span<const uint64_t> values) : values_(values) {}
  std::unique_ptr<U64Iterator> iter() const override;

 private:
  std::span<const uint64_t> values_;
};

class ColumnCodecEstimator {
 public:
  virtual ~ColumnCodecEstimator() = default;
  virtual void collect(uint64_t value) = 0;
  virtual void finalize() = 0;
  virtual std::optional<uint64_t> estimate(const ColumnStats& stats) const = 0;
  // Writes the payload (without the codec tag) from exactly stats.num_rows
  // values of `values`.
  virtual IoResult<void> serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const = 0;
};

class BitpackedEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t) override {}
  void finalize() override {}
  std::optional<uint64_t> estimate(const ColumnStats& stats) const override;
  IoResult<void> serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const override;
};

// Fits one line on the first 512 values and measures the residuals of all
// values against it; never applies to shorter sequences.
class LinearEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t value) override;
  void finalize() override;
  std::optional<uint64_t> estimate(const ColumnStats& stats) const override;
  IoResult<void> serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const override;
  const Line& line() const { return line_; }

 private:
  void observe(uint32_t position, uint64_t value);
  bool fitted_ = false;
  Line line_;
  std::vector<uint64_t> buffer_;
  uint64_t min_key_ = UINT64_MAX;
  uint64_t max_key_ = 0;
  uint32_t count_ = 0;
};

class BlockwiseLinearEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t value) override;
  void finalize() override;
  std::optional<uint64_t> estimate(const ColumnStats& stats) const override;
  IoResult<void> serialize(const ColumnStats& stats, U64Iterator& values, Writer& out) const override;

 private:
  void account_block();
  std::vector<uint64_t> block_;
  uint64_t meta_bytes_ = 0;
  uint64_t data_bytes_ = 0;
};

std::unique_ptr<ColumnCodecEstimator> make_estimator(CodecType codec);

}  // namespace sorvane::columnar
