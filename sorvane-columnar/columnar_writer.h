#pragma once
// ColumnarWriter: the fast-field values of one segment while it is indexed,
// and their serialisation as the segment's ".fast" file.
//
// A column is a name plus a column type; one name may carry several
// columns (a JSON path holding numbers and texts). Six column maps, one per
// value kind (numerical, date-time, bool, IP address, bytes, str), map a
// name (at most its first 65,535 bytes) to a fixed-size record
// (column_writer.h); every column's operations (column_operation.h) and
// every dictionary entry live in one shared arena. Text and bytes values
// are recorded as unordered term ids (order of first appearance) from the
// column's dictionary; serialisation replaces them with sorted ordinals.
//
// Rows must reach each column in non-decreasing order (several values of
// one row one after another). A numerical column's type is settled at
// serialisation from the values seen (fits I64 -> I64, else fits U64 -> U64,
// else F64) unless it was forced.
//
// File layout (framed by ColumnarSerializer, read by ColumnarReader):
//   columns      every column, in increasing key order, back to back
//   directory    SSTable: key (name, 0x00, type code) -> byte range
//   u64 directory length | u32 rows | u32 version 2 | u32 magic 0x42777102
// Column framing:
//   numeric, bool, date  [column index][codec byte][payload][u32 index len]
//   IP address           [column index][compact-space values][u32 index len]
//   str, bytes           [dictionary SSTable][ordinals framed as numeric]
//                        [u32 dictionary len]
// A name containing 0x00 cannot be keyed: its columns are not written.
//
// Belongs to one indexing thread; takes no lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "sorvane-columnar/column_type.h"
#include "sorvane-columnar/column_writer.h"
#include "sorvane-columnar/columnar_serializer.h"
#include "sorvane-columnar/compact_space_column.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane-stacker/arena_hashmap.h"
#include "sorvane-stacker/memory_arena.h"

namespace sorvane::columnar {

// The distinct values of one str or bytes column: entries (u16 length,
// value bytes, u32 unordered term id) in the writer's shared arena.
class DictionaryBuilder {
 public:
  DictionaryBuilder() : map_(4) {}
  // The term id of `value` (cut to 65,535 bytes), inserting it when new.
  uint32_t term_id(MemoryArena& arena, std::span<const uint8_t> value);
  size_t num_terms() const { return map_.len(); }
  size_t mem_usage() const { return map_.mem_usage(); }
  // Every (value, unordered term id), in table order.
  template <class F>
  void for_each(const MemoryArena& arena, F&& f) const {
    map_.for_each(arena, [&](std::span<const uint8_t> key, Addr value) {
      f(key, SharedArenaHashMap::read_value<uint32_t>(arena, value));
    });
  }

 private:
  SharedArenaHashMap map_;
};

class ColumnarWriter {
 public:
  // With a pool, the arenas' pages come from it and go back to it.
  explicit ColumnarWriter(std::shared_ptr<ArenaPool> pool = nullptr);
  ColumnarWriter(ColumnarWriter&&) noexcept = default;
  ColumnarWriter& operator=(ColumnarWriter&&) noexcept = default;

  void record_numerical(uint32_t row, std::string_view column_name, NumericalValue value);
  // Nanoseconds, already cut to the field's precision; stored as I64.
  void record_datetime(uint32_t row, std::string_view column_name, int64_t nanos);
  void record_bool(uint32_t row, std::string_view column_name, bool value);
  // The 16 octets of an IPv6 address in network order.
  void record_ip_addr(uint32_t row, std::string_view column_name, const Ipv6Addr& value);
  void record_bytes(uint32_t row, std::string_view column_name, std::span<const uint8_t> value);
  void record_str(uint32_t row, std::string_view column_name, std::string_view value);

  // Creates the numerical column if needed and fixes its type. The type must
  // still be acceptable (F64 always; I64/U64 while the values seen fit), and
  // a forced column can only be forced to the same type again.
  void force_numerical_type(std::string_view column_name, NumericalType type);
  // Creates a Bool, IpAddr, DateTime, Bytes or Str column before any value;
  // for Str and Bytes also sets whether the ordinals of a row are sorted.
  void declare_column(std::string_view column_name, ColumnType type, bool sort_values_within_row);

  // Writes the ".fast" file of a segment of num_rows rows and flushes the
  // sink; the first I/O error is returned unchanged (the file is then
  // incomplete).
  IoResult<void> serialize(uint32_t num_rows, Writer& out);

  // Bytes counted against the indexing budget: the six maps' tables and
  // arenas, the shared arena, the dictionaries' tables.
  size_t mem_usage() const;

 private:
  struct ColumnEntry;
  template <class V, class F>
  void update_column(ArenaHashMap& map, std::string_view column_name, F&& update);
  void record_str_or_bytes(ArenaHashMap& map, uint32_t row, std::string_view column_name,
                           std::span<const uint8_t> value);
  StrOrBytesColumnWriter new_str_or_bytes_column();

  IoResult<void> write_u64_column(const ColumnEntry& column, uint32_t num_rows, Writer& out);
  IoResult<void> write_ip_column(const ColumnEntry& column, uint32_t num_rows, Writer& out);
  IoResult<void> write_str_or_bytes_column(const ColumnEntry& column, uint32_t num_rows, Writer& out);

  ArenaHashMap numerical_;
  ArenaHashMap datetime_;
  ArenaHashMap bool_;
  ArenaHashMap ip_addr_;
  ArenaHashMap bytes_;
  ArenaHashMap str_;
  MemoryArena arena_;
  std::vector<DictionaryBuilder> dictionaries_;

  // Scratch buffers of serialize, cleared and reused column by column.
  std::vector<uint8_t> ops_;
  std::vector<uint64_t> values_;
  std::vector<uint32_t> rows_;
  std::vector<uint64_t> offsets_;
  std::vector<uint32_t> term_to_ord_;
};

}  // namespace sorvane::columnar
