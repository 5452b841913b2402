#pragma once
// FastFieldReaders: a segment's opened ".fast" file together with the index
// schema, and the openers that give one column of a field.
//
//   fast_field_column_of_type   the handle of the field's column of one type
//   fast_field_typed_column     the field's Str column (text fields)
//   open_fast_field_u64_column  the field's I64 column (signed values); the
//                               name is historical: only code 0 is taken
//   fast_field_column_by_name   a u64 view of the field's first column
//                               (lowest type code), one value per row, for
//                               sorting: order byte 0 gives rows without
//                               value 2^64 - 1, order byte 1 gives them 0
//
// A field name resolves to its column name through the schema (the field
// name, or field + 0x01-joined path inside a JSON field); a field that is
// not fast fails with the schema's InvalidArgument. Immutable; shared by
// the searcher threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "sorvane-columnar/columnar_reader.h"
#include "sorvane-columnar/dynamic_column.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/fastfield/first_or_default_column.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

class FastFieldReaders {
 public:
  FastFieldReaders(std::shared_ptr<const columnar::ColumnarReader> columnar, Schema schema)
      : columnar_(std::move(columnar)), schema_(std::move(schema)) {}

  // Opens the ".fast" body of a segment (its tail and directory only).
  static IoResult<FastFieldReaders> open(const FileSlice& fast_file, Schema schema);

  const columnar::ColumnarReader& columnar() const { return *columnar_; }
  const std::shared_ptr<const columnar::ColumnarReader>& columnar_ptr() const { return columnar_; }
  const Schema& schema() const { return schema_; }

 private:
  std::shared_ptr<const columnar::ColumnarReader> columnar_;
  Schema schema_;
};

EngineResult<std::optional<columnar::DynamicColumnHandle>> fast_field_column_of_type(const FastFieldReaders& readers,
                                                                                     std::string_view field_name,
                                                                                     columnar::ColumnType type);

EngineResult<std::optional<columnar::StrColumn>> fast_field_typed_column(const FastFieldReaders& readers,
                                                                         std::string_view field_name);

// SchemaError "Field `<name>` is missing or is not configured as a fast
// field." when the field has no I64 column.
EngineResult<columnar::Column<int64_t>> open_fast_field_u64_column(const FastFieldReaders& readers,
                                                                   std::string_view field_name);

// SchemaError "Fast field not available: '<name>'" when the field has no
// column at all.
EngineResult<std::shared_ptr<const FirstOrDefaultColumn<uint64_t>>> fast_field_column_by_name(
    const FastFieldReaders& readers, std::string_view field_name, uint8_t order);

}  // namespace sorvane
