#pragma once
// merge_column: writes the body of one merged column from the inputs'
// columns, already opened, checked against their row counts and coerced to
// the column's type (absent inputs as none).
//
// Bodies (lengths u32 LE):
//   I64, U64, F64, Bool, DateTime  [column index][codec byte + payload][index len]
//   IpAddr                         [column index][compact-space values][index len]
//   Str, Bytes                     [dictionary SSTable][column index]
//                                  [codec byte + ordinals][index len][dictionary len]
// Numbers go through their order-preserving u64 view; values are written
// with the codecs {Bitpacked, BlockwiseLinear}, chosen afresh.
//
// Dictionaries: the inputs' dictionaries are walked together by a
// TermMerger; each retained key gets the next new ordinal and every input
// holding it maps its old ordinal there (8 bytes per input term). Under
// Stack every key is retained. Under Shuffled an input with an alive bitset
// first marks the ordinals its alive rows use (1 bit per input term); a key
// is retained when some input holding it has no bitset or uses it. Old
// ordinals are checked against their dictionary before use, and every
// dictionary must yield exactly the terms it counts.

#include <cstdint>
#include <optional>
#include <span>

#include "sorvane-columnar/column_type.h"
#include "sorvane-columnar/dynamic_column.h"
#include "sorvane-columnar/merge_row_order.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

// The index of any opened column (of its ordinals for text and bytes), its
// number of values, and the dictionary side of a text or bytes column (null
// for other types).
const ColumnIndex& dynamic_column_index(const DynamicColumn& column);
uint32_t dynamic_column_num_values(const DynamicColumn& column);
const DictionaryColumn* dynamic_column_dictionary(const DynamicColumn& column);

IoResult<void> merge_column(ColumnType column_type, std::span<const uint32_t> row_counts,
                            std::span<const std::optional<DynamicColumn>> columns, const MergeRowOrder& order,
                            Writer& out);

}  // namespace sorvane::columnar
