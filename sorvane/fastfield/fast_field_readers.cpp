/*
 * Finds the column behind a field path and opens it: the schema turns the path into a column name,
 * the columnar reader lists the columns stored under that name, and one of them is chosen by type
 * or by position. Lookups that return an optional leave it empty when nothing matches, while those
 * that return a column directly give a schema error. Failures to read the file are passed on as
 * I/O errors in both cases.
 */
#include "sorvane/fastfield/fast_field_readers.h"

namespace sorvane {

using columnar::ColumnType;
using columnar::DynamicColumnHandle;

namespace {

// The column name of a field path; nothing when no field matches.
EngineResult<std::optional<std::string>> column_name_of(const FastFieldReaders& readers, std::string_view field_name) {
  return readers.schema().find_field_path(field_name);
}

std::string missing_i64_field(std::string_view field_name) {
  return "Field `" + std::string(field_name) + "` is missing or is not configured as a fast field.";
}

// The u64 form of a column of any type: the stored order-preserving numbers
// of numeric, bool and date columns, the term ordinals of text and bytes
// columns, the compact codes of IP columns.
IoResult<columnar::Column<uint64_t>> open_as_u64(const DynamicColumnHandle& handle) {
  SORVANE_ASSIGN_OR_RETURN(auto bytes, handle.file_slice.read_all());
  switch (handle.column_type) {
    case ColumnType::Bytes:
    case ColumnType::Str: {
      // Only the ordinals leave this function; they can be compared with each other, but turning
      // them back into terms needs the dictionary, which is not returned.
      SORVANE_ASSIGN_OR_RETURN(auto column,
                               columnar::open_bytes_dictionary_column(std::move(bytes), handle.format_version));
      return std::move(column.term_ord_column);
    }
    case ColumnType::IpAddr: return columnar::open_ip_addr_codes_column(std::move(bytes), handle.format_version);
    default: return columnar::open_u64_column_values<uint64_t>(std::move(bytes), handle.format_version);
  }
}

}  // namespace

IoResult<FastFieldReaders> FastFieldReaders::open(const FileSlice& fast_file, Schema schema) {
  SORVANE_ASSIGN_OR_RETURN(auto columnar, columnar::ColumnarReader::open(fast_file));
  return FastFieldReaders(std::move(columnar), std::move(schema));
}

EngineResult<std::optional<DynamicColumnHandle>> fast_field_column_of_type(const FastFieldReaders& readers,
                                                                           std::string_view field_name,
                                                                           ColumnType type) {
  SORVANE_ASSIGN_OR_RETURN(auto column_name, column_name_of(readers, field_name));
  if (!column_name) return std::optional<DynamicColumnHandle>();
  auto handles = readers.columnar().read_columns(*column_name);
  if (!handles) return err(EngineError::io_error(handles.error()));
  for (auto& handle : *handles) {
    // One name can list columns of several types, so the type decides. A field that exists only
    // with other types gives the same empty result as an unknown field.
    if (handle.column_type == type) return std::optional<DynamicColumnHandle>(std::move(handle));
  }
  return std::optional<DynamicColumnHandle>();
}

// Looks for a text column only; a field stored as numbers or dates gives an empty optional, not an
// error.
EngineResult<std::optional<columnar::StrColumn>> fast_field_typed_column(const FastFieldReaders& readers,
                                                                         std::string_view field_name) {
  SORVANE_ASSIGN_OR_RETURN(auto handle, fast_field_column_of_type(readers, field_name, ColumnType::Str));
  if (!handle) return std::optional<columnar::StrColumn>();
  auto column = columnar::open_dynamic_column(*handle);
  if (!column) return err(EngineError::io_error(column.error()));
  if (auto* str = std::get_if<columnar::StrColumn>(&*column))
    return std::optional<columnar::StrColumn>(std::move(*str));
  return std::optional<columnar::StrColumn>();
}

// Hands out signed values: only an I64 column is accepted, and an unknown field or one of another
// type, U64 included, ends in the same schema error.
EngineResult<columnar::Column<int64_t>> open_fast_field_u64_column(const FastFieldReaders& readers,
                                                                   std::string_view field_name) {
  SORVANE_ASSIGN_OR_RETURN(auto handle, fast_field_column_of_type(readers, field_name, ColumnType::I64));
  if (!handle) return err(EngineError::schema_error(missing_i64_field(field_name)));
  auto column = columnar::open_dynamic_column(*handle);
  if (!column) return err(EngineError::io_error(column.error()));
  if (auto* i64 = std::get_if<columnar::Column<int64_t>>(&*column)) return std::move(*i64);
  return err(EngineError::schema_error(missing_i64_field(field_name)));
}

EngineResult<std::shared_ptr<const FirstOrDefaultColumn<uint64_t>>> fast_field_column_by_name(
    const FastFieldReaders& readers, std::string_view field_name, uint8_t order) {
  auto not_available = [&] {
    return EngineError::schema_error("Fast field not available: '" + std::string(field_name) + "'");
  };
  SORVANE_ASSIGN_OR_RETURN(auto column_name, column_name_of(readers, field_name));
  if (!column_name) return err(not_available());
  auto handles = readers.columnar().read_columns(*column_name);
  if (!handles) return err(EngineError::io_error(handles.error()));
  if (handles->empty()) return err(not_available());
  // Only the first listed column is read; when the name has columns of several types, the values
  // of the others do not take part.
  auto column = open_as_u64(handles->front());
  if (!column) return err(EngineError::io_error(column.error()));
  // order - 1 as a u64: 0 (ascending) puts rows without value last.
  const uint64_t default_value = static_cast<uint64_t>(order) - 1;
  return std::make_shared<const FirstOrDefaultColumn<uint64_t>>(std::move(*column), default_value);
}

}  // namespace sorvane
