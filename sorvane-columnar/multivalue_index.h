#pragma once
// MultiValueIndex: where the values of each row of a multivalued column lie.
//
// Format version 1: the start offsets alone (codec tag + payload), one per
//   row plus one; row r owns positions [start[r], start[r + 1]).
// Format version 2: optional index of the rows with at least one value |
//   start offsets (codec tag + payload), one per such row plus one, the
//   first 0 | u32 LE byte length of the optional index. The non-empty row of
//   rank k owns positions [start[k], start[k + 1]).
// The start offsets are written with the codecs {Bitpacked, Linear}.
// Opening checks that the offsets cover every row and never decrease, so no
// lookup reads past them and every range is well formed.

#include <cstdint>
#include <memory>
#include <optional>

#include "sorvane-columnar/column_values.h"
#include "sorvane-columnar/optional_index.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"

namespace sorvane::columnar {

// A half-open range [start, end) of value positions.
struct ValueRange {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

class MultiValueIndex {
 public:
  static IoResult<MultiValueIndex> open(OwnedBytes bytes, uint32_t format_version);

  ValueRange value_range(uint32_t row) const;
  // The last start offset: every value range lies below it. The column
  // opener checks it against the number of stored values.
  uint32_t num_values() const;
  uint32_t format_version() const { return optional_index_ ? 2 : 1; }
  // Version 2 only: the rows that hold at least one value.
  const std::optional<OptionalIndex>& optional_index() const { return optional_index_; }
  const std::shared_ptr<const ColumnValues<uint32_t>>& start_index() const { return start_index_; }

 private:
  MultiValueIndex(std::optional<OptionalIndex> optional_index, std::shared_ptr<const ColumnValues<uint32_t>> start)
      : optional_index_(std::move(optional_index)), start_index_(std::move(start)) {}

  std::optional<OptionalIndex> optional_index_;
  std::shared_ptr<const ColumnValues<uint32_t>> start_index_;
};

}  // namespace sorvane::columnar
