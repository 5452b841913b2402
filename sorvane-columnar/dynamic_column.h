#pragma once
// Opening one column of a ".fast" file from its bytes.
//
// DynamicColumnHandle: where a column lies (a FileSlice into the file), the
// file's format version (1 or 2; it decides how multivalued indexes read)
// and the column's type. open_dynamic_column turns it into a DynamicColumn,
// one typed column per variant (Bool, I64, U64, F64, IpAddr, DateTime,
// Bytes, Str).
//
// Column framing (all trailing lengths u32 LE at the very end):
//   numeric, bool, date  [column index][codec byte 0..2][payload][u32 L]
//   IP address           [column index][VInt N][codec byte 1][compact
//                        space payload][u32 L]
//   str, bytes           [dictionary SSTable][ordinal column framed as a
//                        numeric column][u32 D]
// L is the column index's length, D the dictionary's. Every length and
// offset taken from the bytes is checked before use; damaged bytes are
// refused as invalid data.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "sorvane-columnar/column.h"
#include "sorvane-columnar/column_type.h"
#include "sorvane-columnar/compact_space_column.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-sstable/sstable.h"

namespace sorvane::columnar {

struct DynamicColumnHandle {
  FileSlice file_slice = FileSlice::empty();
  uint32_t format_version = 2;
  ColumnType column_type = ColumnType::U64;
};

// A str or bytes column: the sorted dictionary of its distinct values and
// the column of term ordinals (positions in that dictionary).
struct DictionaryColumn {
  std::shared_ptr<const SSTable> dictionary;
  Column<uint64_t> term_ord_column;

  uint64_t num_terms() const { return dictionary->num_keys(); }
  // Puts the text of `ordinal` into `out`; false past the last term, an
  // error when the term is not UTF-8.
  IoResult<bool> ord_to_str(uint64_t ordinal, std::string& out) const { return dictionary->ord_to_str(ordinal, out); }
};

struct BytesColumn : DictionaryColumn {};
struct StrColumn : DictionaryColumn {};

using DynamicColumn = std::variant<Column<bool>, Column<int64_t>, Column<uint64_t>, Column<double>, Column<Ipv6Addr>,
                                   Column<DateTimeNanos>, BytesColumn, StrColumn>;

IoResult<DynamicColumn> open_dynamic_column(const DynamicColumnHandle& handle);

// The numeric framing with values of type T (I64, U64, F64, Bool, DateTime).
template <class T>
IoResult<Column<T>> open_u64_column_values(OwnedBytes bytes, uint32_t format_version);

IoResult<DictionaryColumn> open_bytes_dictionary_column(OwnedBytes bytes, uint32_t format_version);

IoResult<Column<Ipv6Addr>> open_ip_addr_column(OwnedBytes bytes, uint32_t format_version);
// The same IP column with its compact codes as u64 (same order as the
// addresses), for sorting.
IoResult<Column<uint64_t>> open_ip_addr_codes_column(OwnedBytes bytes, uint32_t format_version);

namespace detail {
// Splits a column into (index bytes, the bytes between index and trailer)
// after checking the trailing u32 index length.
IoResult<std::pair<OwnedBytes, OwnedBytes>> split_column(const OwnedBytes& bytes);
// The index must hold exactly the stored values.
IoResult<void> check_index_against_values(const ColumnIndex& index, uint32_t num_vals);
}  // namespace detail

template <class T>
IoResult<Column<T>> open_u64_column_values(OwnedBytes bytes, uint32_t format_version) {
  SORVANE_ASSIGN_OR_RETURN(auto parts, detail::split_column(bytes));
  SORVANE_ASSIGN_OR_RETURN(auto index, ColumnIndex::open(std::move(parts.first), format_version));
  SORVANE_ASSIGN_OR_RETURN(auto values, load_u64_based_column_values<T>(std::move(parts.second)));
  SORVANE_TRY(detail::check_index_against_values(index, values->num_vals()));
  return Column<T>{std::move(index), std::move(values)};
}

}  // namespace sorvane::columnar
