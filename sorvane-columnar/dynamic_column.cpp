/*
 * Opens a stored column as the type its handle names. open_dynamic_column reads the whole slice
 * and dispatches on the type: numbers, booleans and dates go straight to the u64 opener, addresses
 * are split into an index and a compact space, and bytes and strings into a dictionary and a u64
 * column. Those two split layouts end in a four-byte length of their first part, so that trailer
 * is read first. A failure at any step is returned to the caller.
 */
#include "sorvane-columnar/dynamic_column.h"

#include "sorvane-columnar/column_damage.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

namespace {

constexpr size_t kTrailerLen = 4;
// A dictionary part shorter than this is refused here, before SSTable::open sees it.
constexpr size_t kDictionaryTailLen = 20;

// The u32 LE at the end of `bytes`, which must be at most the length before it.
IoResult<size_t> read_trailer(const OwnedBytes& bytes) {
  // Must come first: with fewer than 4 bytes the subtraction below would wrap and the load would
  // start before the buffer.
  if (bytes.len() < kTrailerLen) return err(damaged("shorter than its trailing length"));
  const size_t len = load_u32_le(bytes.data() + bytes.len() - kTrailerLen);
  if (len > bytes.len() - kTrailerLen) return err(damaged("trailing length beyond the column"));
  return len;
}

// T and view are chosen together by the callers: the same bytes open as addresses or as sortable
// codes, and only the final wrapping differs.
template <class T>
IoResult<Column<T>> open_compact_space(
    OwnedBytes bytes, uint32_t format_version,
    std::shared_ptr<const ColumnValues<T>> (*view)(std::shared_ptr<const CompactSpaceColumn>)) {
  SORVANE_ASSIGN_OR_RETURN(auto parts, detail::split_column(bytes));
  SORVANE_ASSIGN_OR_RETURN(auto index, ColumnIndex::open(std::move(parts.first), format_version));
  // The header ahead of the compact space: VInt N, codec byte 1.
  std::span<const uint8_t> header = parts.second.bytes();
  // This advances only the local header view; parts.second is untouched, so
  // open_u128_compact_column later starts again at the count.
  SORVANE_TRY(read_vint(header));
  if (header.empty()) return err(IoError::unexpected_eof());
  // The compact space opener refuses the same byte with a fixed text; testing it here puts the
  // actual number into the message.
  if (header[0] != kCompactSpaceCodec) {
    return err(IoError::invalid_data("Unknown code `" + std::to_string(header[0]) + ".`"));
  }
  SORVANE_ASSIGN_OR_RETURN(auto column, open_u128_compact_column(std::move(parts.second)));
  // Possible only now, since the number of values is known once the values part is open. It keeps
  // an index from pointing at values that do not exist.
  SORVANE_TRY(detail::check_index_against_values(index, column->num_vals()));
  return Column<T>{std::move(index), view(std::move(column))};
}

}  // namespace

namespace detail {

IoResult<std::pair<OwnedBytes, OwnedBytes>> split_column(const OwnedBytes& bytes) {
  // In a column of 100 bytes whose trailer says 30, the index is bytes 0 to 29, the values are
  // bytes 30 to 95, and the last 4 are the trailer.
  SORVANE_ASSIGN_OR_RETURN(auto index_len, read_trailer(bytes));
  return std::pair{bytes.slice(0, index_len), bytes.slice(index_len, bytes.len() - kTrailerLen)};
}

// An optional index with 3 non-null rows over 2 stored values is refused, for example. An index of
// neither kind has no count compared here.
IoResult<void> check_index_against_values(const ColumnIndex& index, uint32_t num_vals) {
  if (const MultiValueIndex* multi = index.multivalue_index()) {
    if (multi->num_values() != num_vals) return err(damaged("start offsets do not end at the number of values"));
    return ok();
  }
  if (const OptionalIndex* optional = index.optional_index()) {
    if (optional->num_non_nulls() != num_vals) return err(damaged("non-null rows and values differ in number"));
  }
  return ok();
}

}  // namespace detail

IoResult<DictionaryColumn> open_bytes_dictionary_column(OwnedBytes bytes, uint32_t format_version) {
  SORVANE_ASSIGN_OR_RETURN(auto dictionary_len, read_trailer(bytes));
  if (dictionary_len < kDictionaryTailLen) return err(damaged("dictionary shorter than its tail"));
  // SSTable::open checks the tail, the version and the index offset.
  SORVANE_ASSIGN_OR_RETURN(
      auto dictionary, SSTable::open(FileSlice::from_bytes(bytes.slice(0, dictionary_len)), SSTableValueKind::Void));
  // Everything between the dictionary and the trailer is a u64 column of its own, opened with the
  // same format version.
  SORVANE_ASSIGN_OR_RETURN(auto ords, open_u64_column_values<uint64_t>(
                                          bytes.slice(dictionary_len, bytes.len() - kTrailerLen), format_version));
  return DictionaryColumn{std::make_shared<const SSTable>(std::move(dictionary)), std::move(ords)};
}

IoResult<Column<Ipv6Addr>> open_ip_addr_column(OwnedBytes bytes, uint32_t format_version) {
  return open_compact_space<Ipv6Addr>(std::move(bytes), format_version, &compact_space_ip_values);
}

IoResult<Column<uint64_t>> open_ip_addr_codes_column(OwnedBytes bytes, uint32_t format_version) {
  return open_compact_space<uint64_t>(std::move(bytes), format_version, &compact_space_code_values);
}

IoResult<DynamicColumn> open_dynamic_column(const DynamicColumnHandle& handle) {
  SORVANE_ASSIGN_OR_RETURN(auto bytes, handle.file_slice.read_all());
  const uint32_t version = handle.format_version;
  // Gives the differently typed results one return type, moving either the error or the column
  // out.
  auto wrap = [](auto opened) -> IoResult<DynamicColumn> {
    if (!opened) return opened.take_err();
    return DynamicColumn(std::move(*opened));
  };
  switch (handle.column_type) {
    case ColumnType::I64: return wrap(open_u64_column_values<int64_t>(std::move(bytes), version));
    case ColumnType::U64: return wrap(open_u64_column_values<uint64_t>(std::move(bytes), version));
    case ColumnType::F64: return wrap(open_u64_column_values<double>(std::move(bytes), version));
    case ColumnType::Bool: return wrap(open_u64_column_values<bool>(std::move(bytes), version));
    case ColumnType::DateTime: return wrap(open_u64_column_values<DateTimeNanos>(std::move(bytes), version));
    case ColumnType::IpAddr: return wrap(open_ip_addr_column(std::move(bytes), version));
    case ColumnType::Bytes: {
      SORVANE_ASSIGN_OR_RETURN(auto column, open_bytes_dictionary_column(std::move(bytes), version));
      return DynamicColumn(BytesColumn{std::move(column)});
    }
    // Stored exactly like Bytes; only the wrapper type tells the caller that the entries are
    // strings.
    case ColumnType::Str: {
      SORVANE_ASSIGN_OR_RETURN(auto column, open_bytes_dictionary_column(std::move(bytes), version));
      return DynamicColumn(StrColumn{std::move(column)});
    }
  }
  // Reached when the type holds a number outside the listed enumerators, which a cast from a
  // stored byte could produce.
  return err(IoError::invalid_data("Invalid data"));
}

}  // namespace sorvane::columnar
