#pragma once
// The fixed-size per-column records of the columnar writer, stored by value
// in its column maps (arena memory, unaligned, trivially copyable).
//
//   ColumnWriter             last_row (optional u32), the operation list
//                            (ArenaByteList in the shared arena), cardinality
//                            as seen so far
//   NumericalColumnWriter    + compatible types: fits_i64, fits_u64; a first
//                            byte of 2 marks a forced column whose type code
//                            is the second byte
//   StrOrBytesColumnWriter   + dictionary id, sort_values_within_row
//
// Recording a row: the expected row is last_row + 1 (0 before any row).
// The expected row appends NewDoc; a later row marks the column Optional
// (unless Multivalued) and appends NewDoc; an earlier row (another value of
// the last row) marks it Multivalued and appends no NewDoc. The value
// follows. Rows without values therefore cost nothing.

#include <cstdint>
#include <span>

#include "sorvane-columnar/column_index.h"
#include "sorvane-columnar/column_operation.h"
#include "sorvane-columnar/column_type.h"
#include "sorvane-common/fatal.h"
#include "sorvane-stacker/arena_byte_list.h"

namespace sorvane::columnar {

struct [[gnu::packed]] ColumnWriter {
  uint32_t last_row = 0;
  uint8_t has_last_row = 0;
  ArenaByteList values;
  uint8_t cardinality = static_cast<uint8_t>(Cardinality::Full);

  void record(uint32_t row, const EncodedOperation& value, MemoryArena& arena) {
    const uint32_t expected = has_last_row ? last_row + 1 : 0;
    if (row >= expected) {
      if (row > expected && cardinality != static_cast<uint8_t>(Cardinality::Multivalued)) {
        cardinality = static_cast<uint8_t>(Cardinality::Optional);
      }
      values.write(arena, encode_new_doc(row).span());
      last_row = row;
      has_last_row = 1;
    } else {
      cardinality = static_cast<uint8_t>(Cardinality::Multivalued);
    }
    values.write(arena, value.span());
  }

  // The cardinality written for a segment of num_rows rows: a column whose
  // rows stop before the last one lacks values at the end.
  Cardinality final_cardinality(uint32_t num_rows) const {
    const uint64_t next = has_last_row ? uint64_t{last_row} + 1 : 0;
    const auto seen = static_cast<Cardinality>(cardinality);
    if (next < num_rows && seen != Cardinality::Multivalued) return Cardinality::Optional;
    return seen;
  }
};
static_assert(sizeof(ColumnWriter) == 18);

struct [[gnu::packed]] NumericalColumnWriter {
  static constexpr uint8_t kForced = 2;

  ColumnWriter column;
  uint8_t fits_i64_or_forced = 1;
  uint8_t fits_u64_or_forced_type = 1;

  bool is_forced() const { return fits_i64_or_forced == kForced; }
  NumericalType forced_type() const { return static_cast<NumericalType>(fits_u64_or_forced_type); }

  bool is_type_accepted(NumericalType type) const {
    if (is_forced()) return forced_type() == type;
    switch (type) {
      case NumericalType::I64: return fits_i64_or_forced == 1;
      case NumericalType::U64: return fits_u64_or_forced_type == 1;
      case NumericalType::F64: return true;
    }
    return false;
  }

  void force(NumericalType type) {
    fits_i64_or_forced = kForced;
    fits_u64_or_forced_type = static_cast<uint8_t>(type);
  }

  // Narrows the compatible types for one more value; a forced column accepts
  // only its own type.
  void accept_value(const NumericalValue& value);

  NumericalType column_type() const {
    if (is_forced()) return forced_type();
    if (fits_i64_or_forced == 1) return NumericalType::I64;
    if (fits_u64_or_forced_type == 1) return NumericalType::U64;
    return NumericalType::F64;
  }
};
static_assert(sizeof(NumericalColumnWriter) == 20);

struct [[gnu::packed]] StrOrBytesColumnWriter {
  ColumnWriter column;
  uint32_t dictionary_id = 0;
  uint8_t sort_values_within_row = 0;
};
static_assert(sizeof(StrOrBytesColumnWriter) == 23);

}  // namespace sorvane::columnar
