#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sorvane-common/result.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/field_entry.h"

namespace sorvane {

class JsonReader;
class Schema;

namespace schema_detail {
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FieldsMap = std::unordered_map<std::string, Field, StringHash, std::equal_to<>>;
}  // namespace schema_detail

// The mutable form of a schema while it is assembled; owned by one caller and
// consumed by `build`.
class SchemaBuilder {
 public:
  // Appends the entry and returns its id (the number of entries before it).
  // A name already present is refused with "Field already exists in schema "
  // followed by the name, and the builder is left unchanged.
  Result<Field> add_field(FieldEntry entry);

  // Freezes the entries into a shared schema (no further checks).
  Schema build() &&;

 private:
  std::vector<FieldEntry> fields_;
  schema_detail::FieldsMap fields_map_;
};

inline Result<Field> schema_builder_add_field(SchemaBuilder& builder, FieldEntry entry) {
  return builder.add_field(std::move(entry));
}

// The fixed, ordered list of typed fields of an index. A field's id is its
// position. Every name occurs once. Immutable once built and shared by
// reference counting: copying a Schema copies the reference, and any number
// of threads read it without locking.
class Schema {
 public:
  // An empty schema.
  Schema();

  // The field named exactly `name` (no case or Unicode folding), or
  // FieldNotFound carrying the name.
  Result<Field, EngineError> get_field(std::string_view name) const;

  // Accessors by id; `field` must come from this schema.
  const FieldEntry& get_field_entry(Field field) const;
  std::string_view get_field_name(Field field) const;
  const std::vector<FieldEntry>& fields() const { return inner_->fields; }
  std::size_t num_fields() const { return inner_->fields.size(); }

  // The field a dotted path names, and the rest of the path below it: the
  // whole path when it is a field name, else the longest prefix ending before
  // an unescaped dot that is a field name (as written, or with its escapes
  // removed).
  std::optional<std::pair<Field, std::string_view>> find_field(std::string_view path) const;

  // The fast-field column name of a dotted path: nothing when no field
  // matches or the path goes below a field that is not a JSON field;
  // InvalidArgument when the field is not fast; the field name for a whole
  // field; for a path inside a JSON field the field name and the path's
  // segments joined by 0x01 (dots expanded when the field expands dots).
  Result<std::optional<std::string>, EngineError> find_field_path(std::string_view path) const;

  // Reads the JSON form of a schema (the "schema" array of meta.json); see
  // schema_json.h.
  static Result<Schema> deserialize(JsonReader& r);

  // Equal names, types and options at every position (the name map is not
  // compared); a schema is equal to itself without comparing entries.
  friend bool operator==(const Schema& a, const Schema& b);

 private:
  friend class SchemaBuilder;
  struct Inner {
    std::vector<FieldEntry> fields;
    schema_detail::FieldsMap fields_map;
  };
  explicit Schema(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<const Inner> inner_;
};

inline bool schema_fields_equal(const Schema& a, const Schema& b) { return a == b; }

}  // namespace sorvane
