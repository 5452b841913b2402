/*
 * Buffers typed field values per column and hands out dictionary ids for text and bytes. A record
 * call looks up the column's small record in the map for its kind, changes a copy of it and stores
 * the copy back, while the encoded operations go to an arena shared by the columns. Numerical
 * columns also narrow a set of acceptable types as values arrive. Text and bytes first pass
 * through the column's dictionary, so that the operation holds a term id in place of the value.
 */
#include "sorvane-columnar/columnar_writer.h"

#include "sorvane-common/fatal.h"

namespace sorvane::columnar {

namespace {

constexpr size_t kColumnMapCapacity = 4;

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Unforced, the two flags start from what the record holds and are only ever cleared here: -1
// clears the u64 flag, 2^63 clears the i64 flag, and a column that saw both fits neither. A
// non-negative I64 value changes nothing. A forced column must receive exactly its type, so even
// U64 3 stops the process in a column forced to I64.
void NumericalColumnWriter::accept_value(const NumericalValue& value) {
  if (is_forced()) {
    if (value.type != forced_type()) {
      fatal("Input type forbidden. This column has been forced to type " +
            std::string(numerical_type_name(forced_type())) + ", received " + value.debug());
    }
    return;
  }
  switch (value.type) {
    case NumericalType::I64:
      if (value.i64 < 0) fits_u64_or_forced_type = 0;
      break;
    case NumericalType::U64:
      // Strictly below 2^63 - 1: the largest i64 itself clears the flag.
      if (!(value.u64 < static_cast<uint64_t>(INT64_MAX))) fits_i64_or_forced = 0;
      break;
    case NumericalType::F64:
      fits_i64_or_forced = 0;
      fits_u64_or_forced_type = 0;
      break;
  }
}

uint32_t DictionaryBuilder::term_id(MemoryArena& arena, std::span<const uint8_t> value) {
  // Read before the insertion, so new values get the dense ids 0, 1, 2 and so on. A known value
  // gets its stored id written back unchanged.
  const uint32_t next_id = static_cast<uint32_t>(map_.len());
  return map_.mutate_or_create<uint32_t>(arena, value,
                                         [&](const uint32_t* existing) { return existing ? *existing : next_id; });
}

// The pool is copied into the six maps and moved only into arena_. The move is sound because
// arena_ is declared after the maps, and members are initialised in declaration order.
ColumnarWriter::ColumnarWriter(std::shared_ptr<ArenaPool> pool)
    : numerical_(kColumnMapCapacity, pool),
      datetime_(kColumnMapCapacity, pool),
      bool_(kColumnMapCapacity, pool),
      ip_addr_(kColumnMapCapacity, pool),
      bytes_(kColumnMapCapacity, pool),
      str_(kColumnMapCapacity, pool),
      arena_(std::move(pool)) {}

// Read, modify and write back of one fixed-size record of type V. The callback's second argument
// tells it that the name is new and the record is a fresh V{}. V must be the type that the given
// map holds for every name.
template <class V, class F>
void ColumnarWriter::update_column(ArenaHashMap& map, std::string_view column_name, F&& update) {
  map.mutate_or_create<V>(as_bytes(column_name), [&](const V* existing) {
    V record = existing ? *existing : V{};
    update(record, existing == nullptr);
    return record;
  });
}

StrOrBytesColumnWriter ColumnarWriter::new_str_or_bytes_column() {
  StrOrBytesColumnWriter record;
  // The id is the index the new dictionary is about to take, so it is read before emplace_back.
  // Str and bytes columns share the vector, and its entries must keep their positions.
  record.dictionary_id = static_cast<uint32_t>(dictionaries_.size());
  dictionaries_.emplace_back();
  return record;
}

void ColumnarWriter::record_numerical(uint32_t row, std::string_view column_name, NumericalValue value) {
  update_column<NumericalColumnWriter>(numerical_, column_name, [&](NumericalColumnWriter& column, bool) {
    // Checked before anything is recorded. The value is then encoded in the type it came with, not
    // in the column's final type, which later values may still change.
    column.accept_value(value);
    column.column.record(row, encode_numerical(value), arena_);
  });
}

void ColumnarWriter::record_datetime(uint32_t row, std::string_view column_name, int64_t nanos) {
  update_column<ColumnWriter>(datetime_, column_name, [&](ColumnWriter& column, bool) {
    column.record(row, encode_numerical(NumericalValue::from_i64(nanos)), arena_);
  });
}

void ColumnarWriter::record_bool(uint32_t row, std::string_view column_name, bool value) {
  update_column<ColumnWriter>(bool_, column_name,
                              [&](ColumnWriter& column, bool) { column.record(row, encode_bool(value), arena_); });
}

void ColumnarWriter::record_ip_addr(uint32_t row, std::string_view column_name, const Ipv6Addr& value) {
  update_column<ColumnWriter>(ip_addr_, column_name,
                              [&](ColumnWriter& column, bool) { column.record(row, encode_ip(value), arena_); });
}

void ColumnarWriter::record_str_or_bytes(ArenaHashMap& map, uint32_t row, std::string_view column_name,
                                         std::span<const uint8_t> value) {
  update_column<StrOrBytesColumnWriter>(map, column_name, [&](StrOrBytesColumnWriter& column, bool is_new) {
    // A default record does not own a dictionary yet. It needs its own before the lookup below, or
    // it would use the one its default id names.
    if (is_new) column = new_str_or_bytes_column();
    const uint32_t term_id = dictionaries_[column.dictionary_id].term_id(arena_, value);
    column.column.record(row, encode_term_id(term_id), arena_);
  });
}

void ColumnarWriter::record_bytes(uint32_t row, std::string_view column_name, std::span<const uint8_t> value) {
  record_str_or_bytes(bytes_, row, column_name, value);
}

void ColumnarWriter::record_str(uint32_t row, std::string_view column_name, std::string_view value) {
  record_str_or_bytes(str_, row, column_name, as_bytes(value));
}

// May come before or after the first values. After -1 was recorded, for example, U64 is refused
// because accept_value has cleared that flag.
void ColumnarWriter::force_numerical_type(std::string_view column_name, NumericalType type) {
  update_column<NumericalColumnWriter>(numerical_, column_name, [&](NumericalColumnWriter& column, bool) {
    if (!column.is_type_accepted(type)) {
      fatal("assertion failed: self.compatible_numerical_types.is_type_accepted(numerical_type)");
    }
    column.force(type);
  });
}

void ColumnarWriter::declare_column(std::string_view column_name, ColumnType type, bool sort_values_within_row) {
  switch (type) {
    case ColumnType::Str:
    case ColumnType::Bytes:
      update_column<StrOrBytesColumnWriter>(type == ColumnType::Str ? str_ : bytes_, column_name,
                                            [&](StrOrBytesColumnWriter& column, bool is_new) {
                                              // Declaring an existing column again keeps its
                                              // dictionary and recorded operations, and changes
                                              // just the sort flag.
                                              if (is_new) column = new_str_or_bytes_column();
                                              column.sort_values_within_row = sort_values_within_row ? 1 : 0;
                                            });
      return;
    // The empty callback is enough, since update_column stores a default record for a new name and
    // puts an existing one back as it was.
    case ColumnType::Bool: update_column<ColumnWriter>(bool_, column_name, [](ColumnWriter&, bool) {}); return;
    case ColumnType::IpAddr: update_column<ColumnWriter>(ip_addr_, column_name, [](ColumnWriter&, bool) {}); return;
    case ColumnType::DateTime: update_column<ColumnWriter>(datetime_, column_name, [](ColumnWriter&, bool) {}); return;
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: break;
  }
  fatal("assertion failed: numerical columns are declared with force_numerical_type");
}

size_t ColumnarWriter::mem_usage() const {
  size_t total = arena_.mem_usage();
  for (const ArenaHashMap* map : {&numerical_, &datetime_, &bool_, &ip_addr_, &bytes_, &str_}) {
    total += map->table_mem_usage() + map->arena_mem_usage();
  }
  // Dictionary entries live in arena_, which is already in the total.
  for (const DictionaryBuilder& dictionary : dictionaries_) total += dictionary.mem_usage();
  return total;
}

}  // namespace sorvane::columnar
