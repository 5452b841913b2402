/*
 * Collects field entries under unique names, freezes them and resolves names and dotted paths
 * against them. The builder grows a list and a name map in step, and build moves both into the
 * block that copies of a Schema share. find_field does the path matching; find_field_path adds the
 * fast and JSON rules and joins the column name with JsonPathWriter.
 */
#include "sorvane/schema/schema.h"

#include "sorvane-common/debug_text.h"
#include "sorvane-common/fatal.h"
#include "sorvane/schema/json_path_writer.h"

namespace sorvane {

Result<Field> SchemaBuilder::add_field(FieldEntry entry) {
  const auto field = static_cast<Field>(fields_.size());
  if (fields_map_.contains(entry.name)) {
    return err("Field already exists in schema " + entry.name);
  }
  // The map needs its own copy of the name before the next line moves the entry away.
  fields_map_.emplace(entry.name, field);
  fields_.push_back(std::move(entry));
  return field;
}

Schema SchemaBuilder::build() && {
  auto inner = std::make_shared<Schema::Inner>();
  inner->fields = std::move(fields_);
  inner->fields_map = std::move(fields_map_);
  return Schema(std::move(inner));
}

// Even an empty schema owns an Inner, so the accessors can follow the pointer without a null
// check.
Schema::Schema() : inner_(std::make_shared<const Inner>()) {}

Result<Field, EngineError> Schema::get_field(std::string_view name) const {
  auto it = inner_->fields_map.find(name);
  if (it == inner_->fields_map.end()) return err(EngineError::field_not_found(std::string(name)));
  return it->second;
}

const FieldEntry& Schema::get_field_entry(Field field) const {
  SORVANE_ASSERT(field < inner_->fields.size());
  return inner_->fields[field];
}

std::string_view Schema::get_field_name(Field field) const { return get_field_entry(field).name; }

std::optional<std::pair<Field, std::string_view>> Schema::find_field(std::string_view path) const {
  const auto& map = inner_->fields_map;
  // A field whose full name contains dots wins here: with fields "a" and "a.b", the path "a.b"
  // means the second.
  if (auto it = map.find(path); it != map.end()) return std::pair{it->second, std::string_view()};

  // Split points: unescaped dots. A backslash escapes exactly the next byte.
  std::vector<std::size_t> split_points;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      ++i;
    } else if (path[i] == '.') {
      split_points.push_back(i);
    }
  }
  // Longest prefix first.
  for (auto it = split_points.rbegin(); it != split_points.rend(); ++it) {
    // For "a.b.c" the tries are "a.b" with rest "c", then "a" with rest "b.c". The rest points
    // into the caller's path and keeps its escapes.
    const std::string_view prefix = path.substr(0, *it);
    const std::string_view rest = path.substr(*it + 1);
    if (auto found = map.find(prefix); found != map.end()) return std::pair{found->second, rest};
    const std::vector<std::string> segments = split_json_path(prefix);
    // The split returns at least one segment, so front is valid. The prefix a\.b becomes the name
    // "a.b".
    std::string unescaped = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
      unescaped.push_back('.');
      unescaped.append(segments[i]);
    }
    if (auto found = map.find(unescaped); found != map.end()) return std::pair{found->second, rest};
  }
  return std::nullopt;
}

Result<std::optional<std::string>, EngineError> Schema::find_field_path(std::string_view path) const {
  const auto found = find_field(path);
  if (!found) return std::optional<std::string>();
  const auto [field, rest] = *found;
  const FieldEntry& entry = get_field_entry(field);
  const JsonObjectOptions* json = entry.field_type.json_object_options();
  if (json == nullptr && !rest.empty()) return std::optional<std::string>();
  if (!entry.is_fast()) {
    return err(EngineError::invalid_argument("Field " + debug_quoted(path) + " is not configured as fast field"));
  }
  if (rest.empty()) return std::optional<std::string>(entry.name);
  JsonPathWriter writer;
  // The field name is pushed before dots are expanded: dots inside it stay.
  writer.push(entry.name);
  // A non-empty rest has passed the JSON check above, so the options pointer is not null here.
  writer.set_expand_dots(json->expand_dots_enabled);
  for (const std::string& segment : split_json_path(rest)) writer.push(segment);
  return std::optional<std::string>(std::string(writer.as_str()));
}

bool operator==(const Schema& a, const Schema& b) {
  if (a.inner_ == b.inner_) return true;
  return a.inner_->fields == b.inner_->fields;
}

}  // namespace sorvane
