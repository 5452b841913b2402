// ColumnarWriter::serialize: the ".fast" file (layout in columnar_writer.h).

#include <algorithm>
#include <cstring>

#include "sorvane-columnar/column_index_writer.h"
#include "sorvane-columnar/columnar_writer.h"
#include "sorvane-columnar/monotonic_mapping.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-columnar/columnar_serializer.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane::columnar {

// One column to be written, whichever map it came from. `name` is a view, not a copy. The last two
// fields matter only for Str and Bytes; the other types leave them at their defaults.
struct ColumnarWriter::ColumnEntry {
  std::span<const uint8_t> name;
  ColumnType type;
  ColumnWriter column;
  uint32_t dictionary_id = 0;
  bool sort_values_within_row = false;
};

namespace {

// The rows and values of one column, gathered by its final cardinality:
// Optional keeps the row of every NewDoc; Multivalued keeps each row with
// values and the position of its first value.
template <class V, class F>
void collect_column(std::span<const uint8_t> ops, Cardinality cardinality, F&& value_of, std::vector<V>& values,
                    std::vector<uint32_t>& rows, std::vector<uint64_t>& offsets) {
  // Replays the operations in order and appends to the output vectors, which the caller must pass
  // in empty. For Multivalued, the operations NewDoc 2, a, b, NewDoc 5, c give values [a, b, c],
  // rows [2, 5] and offsets [0, 2]. For Full only the values are filled, since row and position
  // are then the same.
  OperationReader reader(ops);
  DecodedOperation op;
  uint32_t row = 0;
  // A multivalued row is listed when its first value arrives, not at NewDoc, so it appears once
  // however many values follow.
  bool row_pending = false;
  while (reader.next(op)) {
    if (op.kind == OperationKind::NewDoc) {
      row = op.row;
      row_pending = true;
      if (cardinality == Cardinality::Optional) rows.push_back(row);
      continue;
    }
    if (cardinality == Cardinality::Multivalued && row_pending) {
      rows.push_back(row);
      offsets.push_back(values.size());
      row_pending = false;
    }
    values.push_back(value_of(op.payload));
  }
}

// Turns a recorded number into the u64 stored for the column's final type. The value may have been
// recorded under another numerical type than the column ended up with, so it is first converted to
// that type.
uint64_t numerical_to_u64(const NumericalValue& v, NumericalType column_type) {
  switch (column_type) {
    case NumericalType::I64: {
      // U64 values reach an I64 column only while they fit below 2^63 - 1.
      const int64_t i = v.type == NumericalType::I64 ? v.i64 : static_cast<int64_t>(v.u64);
      return MonotonicMapping<int64_t>::to_u64(i);
    }
    case NumericalType::U64:
      // I64 values reach a U64 column only when non-negative.
      return v.type == NumericalType::U64 ? v.u64 : static_cast<uint64_t>(v.i64);
    case NumericalType::F64: {
      // Integers beyond 2^53 in magnitude can be rounded here: 2^53 + 1 becomes 2^53.
      double d = v.f64;
      if (v.type == NumericalType::I64) d = static_cast<double>(v.i64);
      if (v.type == NumericalType::U64) d = static_cast<double>(v.u64);
      return MonotonicMapping<double>::to_u64(d);
    }
  }
  // Reached only if `column_type` holds none of the three enumerators.
  return 0;
}

// The column index of a gathered column. The vectors are moved in and
// handed back by `release` so the caller's scratch buffers are reused.
SerializableColumnIndex make_index(Cardinality cardinality, uint32_t num_rows, uint64_t num_values,
                                   std::vector<uint32_t>& rows, std::vector<uint64_t>& offsets) {
  // After the Optional and Multivalued cases the caller's vectors are moved from and must not be
  // read until `release` has run. The Full case leaves them alone.
  switch (cardinality) {
    case Cardinality::Full: return FullColumnIndex{};
    case Cardinality::Optional: return SerializableOptionalIndex{std::move(rows), num_rows};
    case Cardinality::Multivalued:
      return SerializableMultivaluedIndex::make(std::move(rows), std::move(offsets), num_values, num_rows);
  }
  return FullColumnIndex{};
}

// Does nothing for a full index, whose vectors were never moved.
void release(SerializableColumnIndex& index, std::vector<uint32_t>& rows, std::vector<uint64_t>& offsets) {
  if (auto* optional = std::get_if<SerializableOptionalIndex>(&index)) rows = std::move(optional->non_null_rows);
  if (auto* multi = std::get_if<SerializableMultivaluedIndex>(&index)) {
    rows = std::move(multi->rows_with_values);
    offsets = std::move(multi->start_offsets);
  }
}

// [column index][codec byte + payload][u32 LE index length]
IoResult<void> write_u64_framed(Cardinality cardinality, uint32_t num_rows, std::span<const uint64_t> values,
                                std::vector<uint32_t>& rows, std::vector<uint64_t>& offsets, Writer& out) {
  // The index goes first and its length last. The length is known only once the index has been
  // written, and at the end it can be found by reading backwards from the end of the column.
  SerializableColumnIndex index = make_index(cardinality, num_rows, values.size(), rows, offsets);
  auto index_len = serialize_column_index(index, out);
  // Runs before the error check so that the buffers are handed back on failure as well.
  release(index, rows, offsets);
  if (!index_len) return index_len.take_err();
  SpanU64Source source(values);
  if (auto r = serialize_u64_based_column_values(source, kColumnValuesCodecs, out); !r) return r;
  return write_u32(static_cast<uint32_t>(*index_len), out);
}

}  // namespace

// Expects serialize to have loaded this column's operations into ops_ and emptied the scratch
// vectors. The type decides only how a payload becomes a u64; framing is the same for all.
IoResult<void> ColumnarWriter::write_u64_column(const ColumnEntry& entry, uint32_t num_rows, Writer& out) {
  const Cardinality cardinality = entry.column.final_cardinality(num_rows);
  switch (entry.type) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: {
      // Relies on ColumnType and NumericalType giving I64, U64 and F64 the same codes. Renumbering
      // one enum alone would make columns convert to the wrong type.
      const auto numerical_type = static_cast<NumericalType>(entry.type);
      collect_column(
          ops_, cardinality,
          [&](std::span<const uint8_t> payload) {
            return numerical_to_u64(value_as_numerical(payload), numerical_type);
          },
          values_, rows_, offsets_);
      break;
    }
    // Datetimes are recorded as signed numbers, so they take the same mapping as an I64 column.
    case ColumnType::DateTime:
      collect_column(
          ops_, cardinality,
          [](std::span<const uint8_t> payload) {
            return numerical_to_u64(value_as_numerical(payload), NumericalType::I64);
          },
          values_, rows_, offsets_);
      break;
    case ColumnType::Bool:
      collect_column(
          ops_, cardinality, [](std::span<const uint8_t> payload) { return uint64_t{value_as_bool(payload)}; }, values_,
          rows_, offsets_);
      break;
    // IpAddr, Str and Bytes have their own write functions and must not be sent here.
    default: fatal("assertion failed: u64-based column type");
  }
  return write_u64_framed(cardinality, num_rows, values_, rows_, offsets_, out);
}

// Has the same frame as write_u64_framed, with the values in the 128-bit compact encoding.
IoResult<void> ColumnarWriter::write_ip_column(const ColumnEntry& entry, uint32_t num_rows, Writer& out) {
  const Cardinality cardinality = entry.column.final_cardinality(num_rows);
  // A local vector, because the shared values_ buffer holds only 64-bit values.
  std::vector<u128> values;
  collect_column(
      ops_, cardinality, [](std::span<const uint8_t> payload) { return ip_to_u128(value_as_ip(payload)); }, values,
      rows_, offsets_);
  SerializableColumnIndex index = make_index(cardinality, num_rows, values.size(), rows_, offsets_);
  auto index_len = serialize_column_index(index, out);
  release(index, rows_, offsets_);
  if (!index_len) return index_len.take_err();
  if (auto r = serialize_u128_compact_column(values, out); !r) return r;
  return write_u32(static_cast<uint32_t>(*index_len), out);
}

// Writes [dictionary][column index][ordinals][u32 index length][u32 dictionary length]. Operations
// carry term ids, while the column stores each term's place in the sorted dictionary, so the
// dictionary has to be sorted and written before the values can be translated.
IoResult<void> ColumnarWriter::write_str_or_bytes_column(const ColumnEntry& entry, uint32_t num_rows, Writer& out) {
  const DictionaryBuilder& dictionary = dictionaries_[entry.dictionary_id];
  std::vector<std::pair<std::span<const uint8_t>, uint32_t>> terms;
  terms.reserve(dictionary.num_terms());
  dictionary.for_each(arena_,
                      [&](std::span<const uint8_t> value, uint32_t term_id) { terms.emplace_back(value, term_id); });
  // Compares unsigned bytes, so 0xFF sorts after ASCII. The SSTable needs its keys in ascending
  // order, and the position in this order becomes the ordinal.
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end());
  });

  // Indexed by term id, which therefore has to stay below the number of terms. If "pear" has id 0
  // and "apple" id 1, the sorted order is apple, pear and the table becomes [1, 0].
  term_to_ord_.assign(terms.size(), 0);
  // Counts the dictionary bytes alone. What follows is written to `out` directly, so the count
  // still stands when it is stored at the end.
  CountingWriter dictionary_out(out);
  SSTableWriter sstable(dictionary_out, SSTableValueKind::Void);
  for (size_t ord = 0; ord < terms.size(); ++ord) {
    if (auto r = sstable.insert(terms[ord].first); !r) return r;
    term_to_ord_[terms[ord].second] = static_cast<uint32_t>(ord);
  }
  if (auto r = sstable.finish_with_index_v3(); !r) return r;

  const Cardinality cardinality = entry.column.final_cardinality(num_rows);
  collect_column(
      ops_, cardinality,
      [&](std::span<const uint8_t> payload) { return uint64_t{term_to_ord_[value_as_term_id(payload)]}; }, values_,
      rows_, offsets_);
  // Ordinals follow term order, so sorting them sorts the terms. Only multivalued rows can hold
  // more than one value. Values move only within their own row, which leaves the offsets valid.
  if (cardinality == Cardinality::Multivalued && entry.sort_values_within_row) {
    for (size_t k = 0; k < offsets_.size(); ++k) {
      // The last row has no following offset and runs to the end. With offsets [0, 2] and 3
      // values, the ranges are 0 to 2 and 2 to 3.
      const uint64_t end = k + 1 < offsets_.size() ? offsets_[k + 1] : values_.size();
      std::sort(values_.begin() + static_cast<long>(offsets_[k]), values_.begin() + static_cast<long>(end));
    }
  }
  if (auto r = write_u64_framed(cardinality, num_rows, values_, rows_, offsets_, out); !r) return r;
  return write_u32(static_cast<uint32_t>(dictionary_out.written_bytes()), out);
}

// Gathers the columns of all maps, sorts them into key order and writes them one by one. The
// scratch buffers are members shared by all columns, so only one column can be in progress at a
// time. The first error ends the call, before any directory is written.
IoResult<void> ColumnarWriter::serialize(uint32_t num_rows, Writer& sink) {
  std::vector<ColumnEntry> columns;
  numerical_.for_each([&](std::span<const uint8_t> name, Addr addr) {
    const auto record = numerical_.read_value<NumericalColumnWriter>(addr);
    // The numerical type is read only now, when all values are in, because it can depend on what
    // was recorded.
    columns.push_back({name, numerical_column_type(record.column_type()), record.column});
  });
  for (ArenaHashMap* map : {&bytes_, &str_}) {
    const ColumnType type = map == &bytes_ ? ColumnType::Bytes : ColumnType::Str;
    map->for_each([&](std::span<const uint8_t> name, Addr addr) {
      const auto record = map->read_value<StrOrBytesColumnWriter>(addr);
      columns.push_back({name, type, record.column, record.dictionary_id, record.sort_values_within_row != 0});
    });
  }
  const std::pair<ArenaHashMap*, ColumnType> plain_maps[] = {
      {&bool_, ColumnType::Bool}, {&ip_addr_, ColumnType::IpAddr}, {&datetime_, ColumnType::DateTime}};
  for (const auto& entry : plain_maps) {
    ArenaHashMap* map = entry.first;
    const ColumnType type = entry.second;
    map->for_each([&](std::span<const uint8_t> name, Addr addr) {
      columns.push_back({name, type, map->read_value<ColumnWriter>(addr)});
    });
  }
  // This has to match the order of the finished keys, since the directory takes them only in
  // ascending order. Comparing the name first is enough because the 0x00 after it sorts below any
  // byte a longer name could continue with: "col1" comes before "col1x".
  std::sort(columns.begin(), columns.end(), [](const ColumnEntry& a, const ColumnEntry& b) {
    if (!std::equal(a.name.begin(), a.name.end(), b.name.begin(), b.name.end())) {
      return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end());
    }
    return a.type < b.type;
  });

  ColumnarSerializer serializer(sink);
  std::vector<uint8_t> key;
  for (const ColumnEntry& column : columns) {
    // A key is name, 0x00, type: a name holding 0x00 would be ambiguous.
    if (std::find(column.name.begin(), column.name.end(), uint8_t{0}) != column.name.end()) continue;
    make_column_key(column.name, column.type, key);

    // clear() keeps the capacity, so later columns reuse the memory of earlier ones. Leftover
    // entries would end up in this column, because collect_column only appends.
    ops_.clear();
    values_.clear();
    rows_.clear();
    offsets_.clear();
    column.column.values.read_to_end(arena_, ops_);

    // The body must go through this writer and not through `sink`, as the serializer takes the
    // column's start and end from its byte count.
    Writer& out = serializer.start_column(key);
    IoResult<void> written = ok();
    switch (column.type) {
      case ColumnType::Bytes:
      case ColumnType::Str: written = write_str_or_bytes_column(column, num_rows, out); break;
      case ColumnType::IpAddr: written = write_ip_column(column, num_rows, out); break;
      default: written = write_u64_column(column, num_rows, out); break;
    }
    if (!written) return written;
    if (auto r = serializer.end_column(); !r) return r;
  }
  return serializer.finalize(num_rows);
}

}  // namespace sorvane::columnar
