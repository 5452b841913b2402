#pragma once
// ColumnIndex: maps a row of the segment to the positions of its values.
//
//   Empty        no row has a value (a column a segment lacks; never stored)
//   Full         row r has exactly one value, at position r
//   Optional     zero or one value; a non-null row's value is at its rank
//   Multivalued  zero or more values at consecutive positions
//
// Stored form: one cardinality byte (0 Full, 1 Optional, 2 Multivalued),
// then the body: nothing for Full (later bytes ignored), the optional index
// (optional_index.h), or the multivalued index of the columnar's format
// version (multivalue_index.h). Within a column's bytes the index comes
// first, then the values, then the u32 LE length of the index.

#include <cstdint>
#include <memory>
#include <variant>

#include "sorvane-columnar/multivalue_index.h"
#include "sorvane-columnar/optional_index.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"

namespace sorvane::columnar {

enum class Cardinality : uint8_t { Full = 0, Optional = 1, Multivalued = 2 };

class ColumnIndex {
 public:
  struct Empty {
    uint32_t num_rows;
  };
  struct Full {};

  static ColumnIndex empty(uint32_t num_rows) { return ColumnIndex(Empty{num_rows}); }
  static ColumnIndex full() { return ColumnIndex(Full{}); }
  static IoResult<ColumnIndex> open(OwnedBytes bytes, uint32_t format_version);

  ValueRange value_range(uint32_t row) const;
  bool has_value(uint32_t row) const;

  bool is_empty() const { return std::holds_alternative<Empty>(kind_); }
  bool is_full() const { return std::holds_alternative<Full>(kind_); }
  // The row count an Empty index carries (0 for the other kinds).
  uint32_t empty_num_rows() const {
    const Empty* empty = std::get_if<Empty>(&kind_);
    return empty != nullptr ? empty->num_rows : 0;
  }
  // Present for the Optional and Multivalued kinds.
  const OptionalIndex* optional_index() const;
  const MultiValueIndex* multivalue_index() const;

 private:
  using Kind = std::variant<Empty, Full, std::shared_ptr<const OptionalIndex>, std::shared_ptr<const MultiValueIndex>>;
  explicit ColumnIndex(Kind kind) : kind_(std::move(kind)) {}
  Kind kind_;
};

}  // namespace sorvane::columnar
