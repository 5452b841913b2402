#pragma once
// FastFieldWriter: the fast-field values of a segment being written, fed
// value by value and recorded in a ColumnarWriter under each field's column.
//
// - A fast field's column is named after the field. Every fast field that
//   is not JSON gets its column at creation, so the column exists (with its
//   type) even when no document of the segment holds a value: numbers as
//   forced numerical types, bool / date / IP as declared columns, bytes and
//   text as dictionary columns, facets as str columns whose values are
//   sorted within a row.
// - Dates are cut toward zero to the field's precision; dates inside JSON
//   keep their nanoseconds.
// - Text goes in whole, or token by token through the field's
//   `with_tokenizer` analyzer; pre-tokenized text token by token.
// - A JSON leaf's column is the field name, then 0x01 and each key on the
//   way (with expand dots, dots inside keys are separators too). Leaves
//   more than 20 objects or arrays below the field are not recorded.
//
// Belongs to one segment writer and its indexing thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-columnar/columnar_writer.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/field_options.h"
#include "sorvane/schema/json_path_writer.h"
#include "sorvane/schema/schema.h"
#include "sorvane/tokenizer/analyzer.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace sorvane {

// How deep below a JSON field values are still recorded.
inline constexpr int kJsonFastFieldDepthLimit = 20;

class FastFieldWriter {
 public:
  // InvalidArgument "Tokenizer <name> not found" when a `with_tokenizer`
  // name is not in `fast_field_tokenizers`.
  // With a pool, the column arenas' pages come from it and go back to it.
  static EngineResult<FastFieldWriter> from_schema(const Schema& schema, const TokenizerManager& fast_field_tokenizers,
                                                   std::shared_ptr<ArenaPool> pool = nullptr);

  // Whether `field` is fast, so that callers can skip decoding values of
  // the other fields.
  bool is_fast(Field field) const { return field < fields_.size() && fields_[field].column_name.has_value(); }

  // Records one value of `field` for document `doc` (documents in
  // non-decreasing order). Fields that are not fast are ignored.
  EngineResult<void> add_value(uint32_t doc, Field field, ReferenceValue value);

  // Writes the ".fast" file with `num_rows` rows.
  IoResult<void> serialize(uint32_t num_rows, Writer& out) { return columnar_.serialize(num_rows, out); }
  size_t mem_usage() const { return columnar_.mem_usage(); }
  columnar::ColumnarWriter& columnar() { return columnar_; }

 private:
  struct PerField {
    std::optional<std::string> column_name;  // set for fast fields only
    std::optional<Analyzer> analyzer;        // `with_tokenizer` of text and JSON fields
    DatePrecision precision = DatePrecision::Nanoseconds;
    bool expand_dots = false;
  };

  explicit FastFieldWriter(std::shared_ptr<ArenaPool> pool) : columnar_(std::move(pool)) {}
  EngineResult<void> add_field_value(uint32_t doc, PerField& field, ReferenceValue& value);
  void record_text(uint32_t doc, PerField& field, std::string_view column, std::string_view text);
  EngineResult<void> walk_json_object(uint32_t doc, PerField& field, ObjectIter& object, int budget);
  EngineResult<void> record_json_value(uint32_t doc, PerField& field, ReferenceValue& value, int budget);

  std::vector<PerField> fields_;
  columnar::ColumnarWriter columnar_;
  JsonPathWriter path_;
};

// Cuts nanoseconds toward zero to a whole unit of `precision`.
int64_t truncate_date_nanos(int64_t nanos, DatePrecision precision);

}  // namespace sorvane
