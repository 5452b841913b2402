/*
 * Shared steps for tests that write columns into memory and read them back. Bytes from
 * serialize_to_vec go to open_columnar, and the reader it returns is what column_types and
 * open_column query. Failures are reported as non-fatal test failures, so callers still have to
 * check what they get.
 */
#pragma once
// Helpers for the tests of the columnar writer and reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sorvane-columnar/columnar_reader.h"
#include "sorvane-columnar/columnar_writer.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar::testing {

inline std::vector<uint8_t> serialize_to_vec(ColumnarWriter& writer, uint32_t num_rows) {
  std::vector<uint8_t> out;
  VecWriter sink(out);
  auto r = writer.serialize(num_rows, sink);
  // The error text is evaluated only when the check fails, so error() is not called on a success.
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

inline std::shared_ptr<const ColumnarReader> open_columnar(const std::vector<uint8_t>& bytes) {
  auto r = ColumnarReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(bytes)));
  EXPECT_TRUE(r) << r.error().message();
  // Null after a failed open; test it before use.
  return r ? *r : nullptr;
}

// The types of the columns stored under `name`, in directory order.
inline std::vector<ColumnType> column_types(const ColumnarReader& reader, std::string_view name) {
  auto handles = reader.read_columns(name);
  EXPECT_TRUE(handles) << handles.error().message();
  std::vector<ColumnType> types;
  if (handles) {
    for (const auto& h : *handles) types.push_back(h.column_type);
  }
  return types;
}

// Opens the single column of `name` with type `type`.
inline DynamicColumn open_column(const ColumnarReader& reader, std::string_view name, ColumnType type) {
  auto handles = reader.read_columns(name);
  EXPECT_TRUE(handles) << handles.error().message();
  for (const auto& h : *handles) {
    if (h.column_type != type) continue;
    auto column = open_dynamic_column(h);
    EXPECT_TRUE(column) << column.error().message();
    return *column;
  }
  ADD_FAILURE() << "no column " << name << " of type " << column_type_name(type);
  // A placeholder that satisfies the return type; the failure is already recorded.
  return Column<bool>{};
}

template <class C>
Cardinality cardinality_of(const C& column) {
  // Optional is the fallback for an index that is neither full nor multivalued.
  if (column.index.is_full()) return Cardinality::Full;
  if (column.index.multivalue_index() != nullptr) return Cardinality::Multivalued;
  return Cardinality::Optional;
}

}  // namespace sorvane::columnar::testing
