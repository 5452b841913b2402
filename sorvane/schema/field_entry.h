#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "sorvane/schema/field_options.h"
#include "sorvane/schema/term.h"

namespace sorvane {

// The type of a field together with its options record. The kinds are
// numbered in this order; `json_name` is the type's name in the meta file.
class FieldType {
 public:
  enum class Kind : std::uint8_t { Text, U64, I64, F64, Bool, Date, Facet, Bytes, JsonObject, IpAddr };

  static FieldType text(TextOptions o) { return FieldType(Kind::Text, std::move(o)); }
  static FieldType u64(NumericOptions o) { return FieldType(Kind::U64, o); }
  static FieldType i64(NumericOptions o) { return FieldType(Kind::I64, o); }
  static FieldType f64(NumericOptions o) { return FieldType(Kind::F64, o); }
  static FieldType boolean(NumericOptions o) { return FieldType(Kind::Bool, o); }
  static FieldType date(DateOptions o) { return FieldType(Kind::Date, o); }
  static FieldType facet(FacetOptions o) { return FieldType(Kind::Facet, o); }
  static FieldType bytes(BytesOptions o) { return FieldType(Kind::Bytes, o); }
  static FieldType json_object(JsonObjectOptions o) { return FieldType(Kind::JsonObject, std::move(o)); }
  static FieldType ip_addr(IpAddrOptions o) { return FieldType(Kind::IpAddr, o); }

  Kind kind() const { return kind_; }
  // "text", "u64", "i64", "f64", "bool", "date", "facet", "bytes",
  // "json_object", "ip_addr".
  std::string_view json_name() const { return kind_json_name(kind_); }
  static std::string_view kind_json_name(Kind kind);

  // The value type of the field's terms (text: Str, json_object: Json, ...);
  // term_type_name gives the name messages print.
  TermType value_type() const;

  // The options record of the kind (nullptr for another kind).
  const TextOptions* text_options() const { return std::get_if<TextOptions>(&options_); }
  const NumericOptions* numeric_options() const { return std::get_if<NumericOptions>(&options_); }
  const DateOptions* date_options() const { return std::get_if<DateOptions>(&options_); }
  const FacetOptions* facet_options() const { return std::get_if<FacetOptions>(&options_); }
  const BytesOptions* bytes_options() const { return std::get_if<BytesOptions>(&options_); }
  const JsonObjectOptions* json_object_options() const { return std::get_if<JsonObjectOptions>(&options_); }
  const IpAddrOptions* ip_addr_options() const { return std::get_if<IpAddrOptions>(&options_); }

  // Text and JSON fields: whether they have indexing options; facets:
  // always; other types: their `indexed` flag.
  bool is_indexed() const;
  // Text and JSON fields: a fast option that is true or names an analyzer;
  // facets: always; other types: their `fast` flag.
  bool is_fast() const;
  bool is_stored() const;
  // Whether field norms are recorded (text and JSON: the indexing options'
  // flag; facets: never).
  bool has_fieldnorms() const;
  // The indexing options of a text or JSON field, when indexed.
  const TextFieldIndexing* text_indexing() const;
  // The record option of an indexed text or JSON field; Basic otherwise.
  RecordOption index_record_option() const;

  friend bool operator==(const FieldType&, const FieldType&) = default;

 private:
  using Options = std::variant<TextOptions, NumericOptions, DateOptions, FacetOptions, BytesOptions, JsonObjectOptions,
                               IpAddrOptions>;
  FieldType(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {}

  Kind kind_;
  Options options_;
};

// One field of a schema: any name (empty and dotted names included) and its
// type with options.
struct FieldEntry {
  std::string name;
  FieldType field_type;

  bool is_indexed() const { return field_type.is_indexed(); }
  bool is_fast() const { return field_type.is_fast(); }
  bool is_stored() const { return field_type.is_stored(); }
  bool has_fieldnorms() const { return field_type.has_fieldnorms(); }

  // A readable rendering of the entry for error texts:
  //   FieldEntry { name: "title", field_type: text { indexing: ..., ... } }
  std::string debug() const;

  friend bool operator==(const FieldEntry&, const FieldEntry&) = default;
};

// Test output of the two records (GoogleTest finds these by name).
void PrintTo(const FieldType& type, std::ostream* os);
void PrintTo(const FieldEntry& entry, std::ostream* os);

}  // namespace sorvane
