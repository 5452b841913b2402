#pragma once
// Writing a column index (stored form in column_index.h).
//
//   Full         the byte 0
//   Optional     the byte 1, then the optional index of the non-null rows
//   Multivalued  the byte 2, the optional index of the rows with values, the
//                start offsets as u64 column values with the codecs
//                {Bitpacked, Linear}, then the u32 LE length of that
//                optional index
// serialize_column_index returns the bytes written: the caller stores that
// length after the column's values.
//
// One writer serves both producers: the columnar writer hands over rows and
// offsets it holds in memory (SerializableColumnIndex), the columnar merge
// streams them from its inputs (StreamedColumnIndex). Rows are read once,
// start offsets twice (codec choice, then writing).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sorvane-columnar/column_index.h"
#include "sorvane-columnar/u64_codec_estimators.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

// One pass over row numbers.
class RowIterator {
 public:
  virtual ~RowIterator() = default;
  virtual std::optional<uint32_t> next() = 0;
};

// Row numbers in strictly increasing order, walkable more than once.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::unique_ptr<RowIterator> iter() const = 0;
};

// Rows held in memory (the span must outlive the source).
class SpanRowSource final : public RowSource {
 public:
  explicit SpanRowSource(std::span<const uint32_t> rows) : rows_(rows) {}
  std::unique_ptr<RowIterator> iter() const override;

 private:
  std::span<const uint32_t> rows_;
};

// A column index before it is written, rows and offsets behind sources.
struct StreamedColumnIndex {
  Cardinality cardinality = Cardinality::Full;
  uint32_t num_rows = 0;
  // Optional: the non-null rows; Multivalued: the rows with values.
  std::shared_ptr<const RowSource> rows;
  // Multivalued: 0, then the running value count after each listed row.
  std::shared_ptr<const U64ValuesSource> start_offsets;
};

// Rows must strictly increase and stay below num_rows: other rows are
// refused as invalid data before anything ambiguous is written.
IoResult<uint64_t> serialize_column_index(const StreamedColumnIndex& index, Writer& out);

struct FullColumnIndex {};

struct SerializableOptionalIndex {
  std::vector<uint32_t> non_null_rows;  // strictly increasing
  uint32_t num_rows = 0;
};

struct SerializableMultivaluedIndex {
  std::vector<uint32_t> rows_with_values;  // strictly increasing
  uint32_t num_rows = 0;
  // The first value position of each row with values, then the total number
  // of values (one entry more than rows).
  std::vector<uint64_t> start_offsets;

  // Appends the total number of values to the per-row start offsets.
  static SerializableMultivaluedIndex make(std::vector<uint32_t> rows_with_values, std::vector<uint64_t> start_offsets,
                                           uint64_t num_values, uint32_t num_rows);
};

using SerializableColumnIndex = std::variant<FullColumnIndex, SerializableOptionalIndex, SerializableMultivaluedIndex>;

IoResult<uint64_t> serialize_column_index(const SerializableColumnIndex& index, Writer& out);

}  // namespace sorvane::columnar
