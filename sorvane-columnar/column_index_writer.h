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

#include <cstdint>
#include <variant>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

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
