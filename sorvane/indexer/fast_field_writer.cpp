/*
 * Turns schema fields and document values into columns of a ColumnarWriter. from_schema settles
 * each fast field's column, analyzer and date precision once; add_value then drops values of other
 * fields and dispatches the rest by node type. JSON objects are walked recursively, with the
 * shared path_ holding the column name of the current leaf, so each push must be matched by a pop.
 * An error stops the walk and is passed up to the caller, but values recorded before it stay
 * recorded.
 */
#include "sorvane/indexer/fast_field_writer.h"

#include "sorvane/tokenizer/pre_tokenized_string.h"

namespace sorvane {

using columnar::ColumnType;
using columnar::NumericalType;
using columnar::NumericalValue;

// Times before zero therefore move later, not earlier: -1'900'000'000 at Seconds divides to -1 and
// comes back as -1'000'000'000.
int64_t truncate_date_nanos(int64_t nanos, DatePrecision precision) {
  int64_t unit = 1;
  switch (precision) {
    case DatePrecision::Seconds: unit = 1'000'000'000; break;
    case DatePrecision::Milliseconds: unit = 1'000'000; break;
    case DatePrecision::Microseconds: unit = 1'000; break;
    case DatePrecision::Nanoseconds: return nanos;
  }
  return nanos / unit * unit;  // C++ division truncates toward zero
}

namespace {

// The value of a U64, I64 or F64 node.
NumericalValue numerical_value(const ReferenceValue& value) {
  if (const auto* u = std::get_if<uint64_t>(&value)) return NumericalValue::from_u64(*u);
  if (const auto* i = std::get_if<int64_t>(&value)) return NumericalValue::from_i64(*i);
  // std::get throws on any other alternative, so callers switch on node_type before they come
  // here.
  return NumericalValue::from_f64(std::get<double>(value));
}

}  // namespace

EngineResult<FastFieldWriter> FastFieldWriter::from_schema(const Schema& schema,
                                                           const TokenizerManager& fast_field_tokenizers,
                                                           std::shared_ptr<ArenaPool> pool) {
  FastFieldWriter w(std::move(pool));
  // One slot per schema field, fast or not, lets a Field index the vector directly; a slot without
  // a column name marks a field that is not fast.
  w.fields_.resize(schema.num_fields());
  for (Field field = 0; field < schema.num_fields(); ++field) {
    const FieldEntry& entry = schema.get_field_entry(field);
    const FieldType& type = entry.field_type;
    if (!type.is_fast()) continue;
    PerField& f = w.fields_[field];
    f.column_name = entry.name;
    // Text and JSON fields carry the same fast-text options, so one lookup serves both; for other
    // kinds this stays null and no analyzer is set.
    const FastFieldTextOptions* text_fast = nullptr;
    if (const auto* o = type.text_options()) text_fast = &o->fast;
    if (const auto* o = type.json_object_options()) {
      text_fast = &o->fast;
      f.expand_dots = o->expand_dots_enabled;
    }
    if (text_fast) {
      if (const std::string* name = text_fast->tokenizer_name()) {
        auto analyzer = fast_field_tokenizers.get(*name);
        // An unknown tokenizer fails here, before any document is recorded.
        if (!analyzer) return err(EngineError::invalid_argument("Tokenizer " + *name + " not found"));
        f.analyzer = std::move(*analyzer);
      }
    }
    if (const auto* o = type.date_options()) f.precision = o->precision;

    const std::string& name = entry.name;
    switch (type.kind()) {
      case FieldType::Kind::U64: w.columnar_.force_numerical_type(name, NumericalType::U64); break;
      case FieldType::Kind::I64: w.columnar_.force_numerical_type(name, NumericalType::I64); break;
      case FieldType::Kind::F64: w.columnar_.force_numerical_type(name, NumericalType::F64); break;
      case FieldType::Kind::Bool: w.columnar_.declare_column(name, ColumnType::Bool, false); break;
      case FieldType::Kind::Date: w.columnar_.declare_column(name, ColumnType::DateTime, false); break;
      case FieldType::Kind::IpAddr: w.columnar_.declare_column(name, ColumnType::IpAddr, false); break;
      case FieldType::Kind::Bytes: w.columnar_.declare_column(name, ColumnType::Bytes, false); break;
      case FieldType::Kind::Text: w.columnar_.declare_column(name, ColumnType::Str, false); break;
      case FieldType::Kind::Facet: w.columnar_.declare_column(name, ColumnType::Str, true); break;
      case FieldType::Kind::JsonObject: break;  // columns appear per path
    }
  }
  return w;
}

EngineResult<void> FastFieldWriter::add_value(uint32_t doc, Field field, ReferenceValue value) {
  // is_fast also checks the bound, so a field number past the schema is ignored rather than
  // indexed.
  if (!is_fast(field)) return ok();
  return add_field_value(doc, fields_[field], value);
}

void FastFieldWriter::record_text(uint32_t doc, PerField& field, std::string_view column, std::string_view text) {
  // Without an analyzer the text is one value, even when empty; with one, a text that yields no
  // tokens records nothing for the document.
  if (!field.analyzer) {
    columnar_.record_str(doc, column, text);
    return;
  }
  TokenStream& tokens = field.analyzer->token_stream(text);
  while (tokens.advance()) columnar_.record_str(doc, column, tokens.token().text);
}

// Takes the value by mutable reference because reading an array or object advances its iterator,
// so a value can be walked once.
EngineResult<void> FastFieldWriter::add_field_value(uint32_t doc, PerField& field, ReferenceValue& value) {
  const std::string& column = *field.column_name;
  switch (node_type(value)) {
    case NodeType::Null: break;
    case NodeType::Str: record_text(doc, field, column, std::get<std::string_view>(value)); break;
    case NodeType::U64:
    case NodeType::I64:
    case NodeType::F64: columnar_.record_numerical(doc, column, numerical_value(value)); break;
    case NodeType::Date:
      columnar_.record_datetime(doc, column, truncate_date_nanos(std::get<DateTime>(value).nanos, field.precision));
      break;
    case NodeType::Facet: columnar_.record_str(doc, column, std::get<FacetRef>(value).encoded); break;
    case NodeType::Bytes: {
      const std::string_view b = std::get<BytesRef>(value).bytes;
      columnar_.record_bytes(doc, column, {reinterpret_cast<const uint8_t*>(b.data()), b.size()});
      break;
    }
    case NodeType::IpAddr: columnar_.record_ip_addr(doc, column, std::get<Ipv6Addr>(value)); break;
    case NodeType::Bool: columnar_.record_bool(doc, column, std::get<bool>(value)); break;
    case NodeType::PreTokStr:
      for (const Token& token : std::get<PreTokenizedString>(value).tokens)
        columnar_.record_str(doc, column, token.text);
      break;
    case NodeType::Object: {
      // The field name is one segment whatever dots it holds.
      path_.clear();
      // Expansion is off for the field name and follows the field's option for the keys. With
      // expansion on, field "my.attrs" and key "c.d" give my.attrs, 0x01, c, 0x01, d.
      path_.set_expand_dots(false);
      path_.push(column);
      path_.set_expand_dots(field.expand_dots);
      return walk_json_object(doc, field, std::get<ObjectIter>(value), kJsonFastFieldDepthLimit);
    }
    case NodeType::Array: {
      auto& array = std::get<ArrayIter>(value);
      // Elements go back through this method with the same document and column. An object in a
      // top-level array therefore starts with a fresh path and the full depth budget.
      while (auto element = array.next()) {
        if (auto r = add_field_value(doc, field, *element); !r) return r;
      }
      break;
    }
  }
  return ok();
}

EngineResult<void> FastFieldWriter::walk_json_object(uint32_t doc, PerField& field, ObjectIter& object, int budget) {
  while (auto entry = object.next()) {
    path_.push(entry->first);
    auto r = record_json_value(doc, field, entry->second, budget);
    // Pops before looking at the result, so the path is back at the parent's prefix for the next
    // key and on the error path too.
    path_.pop();
    if (!r) return r;
  }
  return ok();
}

EngineResult<void> FastFieldWriter::record_json_value(uint32_t doc, PerField& field, ReferenceValue& value,
                                                      int budget) {
  // A leaf one key below the field arrives with budget 20, and each further object or array takes
  // one. At depth 20 the budget is 1 and the value is recorded; at depth 21 it is 0 and the value
  // is skipped without an error.
  if (budget == 0) return ok();
  // Read from the path at each call and used before anything more is pushed; nested values fetch
  // their own name.
  const std::string_view column = path_.as_str();
  switch (node_type(value)) {
    case NodeType::Null: break;
    case NodeType::Str: record_text(doc, field, column, std::get<std::string_view>(value)); break;
    case NodeType::U64:
    case NodeType::I64:
    case NodeType::F64: columnar_.record_numerical(doc, column, numerical_value(value)); break;
    case NodeType::Date: columnar_.record_datetime(doc, column, std::get<DateTime>(value).nanos); break;
    case NodeType::Bool: columnar_.record_bool(doc, column, std::get<bool>(value)); break;
    case NodeType::Array: {
      auto& array = std::get<ArrayIter>(value);
      // Elements add no path segment, so they share the array's column, yet each array level still
      // costs one step of depth.
      while (auto element = array.next()) {
        if (auto r = record_json_value(doc, field, *element, budget - 1); !r) return r;
      }
      break;
    }
    case NodeType::Object: return walk_json_object(doc, field, std::get<ObjectIter>(value), budget - 1);
    // Documents built from JSON never hold these inside a JSON value.
    case NodeType::Facet:
      // A facet directly in a field is recorded by add_field_value; inside JSON it is an error, as
      // are the three kinds below.
      return err(
          EngineError::internal_error("not implemented: Facet support in dynamic fields is not yet implemented"));
    case NodeType::Bytes:
      return err(
          EngineError::internal_error("not implemented: Bytes support in dynamic fields is not yet implemented"));
    case NodeType::IpAddr:
      return err(
          EngineError::internal_error("not implemented: IP address support in dynamic fields is not yet implemented"));
    case NodeType::PreTokStr:
      return err(EngineError::internal_error(
          "not implemented: Pre-tokenized string support in dynamic fields is not yet implemented"));
  }
  return ok();
}

}  // namespace sorvane
