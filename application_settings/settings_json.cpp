/*
 * Converts the settings record to and from JSON, driven by the field table
 * VANTREL_SETTINGS_FIELDS. Each function that handles the whole record expands that table with its
 * own macro, so defaults, reading and writing cover the same fields in the same order. Writing
 * goes through write_settings, and the finished text is parsed once more before it is handed out.
 * Reading goes through read_json, whether the value is an object or an array.
 */
#include <array>

#include "application_settings/settings_record.h"

namespace application_settings {

using sorvane::JsonField;
using sorvane::JsonReader;
using sorvane::JsonWriter;
using sorvane::Result;

namespace {

// Optional fields may be absent from an object (null), never from the array
// form; every other field is required.
template <class T>
JsonField field_of(std::string_view key, T& target) {
  return sorvane::required_field(key, target);
}
// Overload resolution prefers this form for std::optional members, so a field's type alone decides
// whether its key may be absent.
template <class T>
JsonField field_of(std::string_view key, std::optional<T>& target) {
  return sorvane::optional_field(key, target);
}

template <class T>
void write_field(JsonWriter& w, const T& v) {
  w.value(v);
}
// These overloads win over the template for types that have a writer of their own.
void write_field(JsonWriter& w, const std::vector<VantrelMode>& v) { write_mode_order(w, v); }
void write_field(JsonWriter& w, const AISettings& v) { write_ai_settings(w, v); }
void write_field(JsonWriter& w, const ApplicationPosition& v) { write_window_positions(w, v); }
void write_field(JsonWriter& w, const WindowSize& v) { write_window_size(w, v); }
void write_field(JsonWriter& w, const CustomTheme& v) { write_custom_theme(w, v); }

Result<std::string> checked(std::string text) {
  // Our own reader accepts what we write, unless a text of the record holds
  // bytes that are not UTF-8 (a path from the environment): refuse those
  // rather than write a file the next start cannot read.
  if (auto parsed = sorvane::parse_value(text); !parsed) {
    return sorvane::err("settings hold text that is not valid UTF-8: " + parsed.error());
  }
  return text;
}

Result<ApplicationSettings> read_value(const nlohmann::json& value) {
  ApplicationSettings s;
  SORVANE_TRY(sorvane::read_json_value(value, [&s](JsonReader& r) { return read_json(r, s); }));
  return s;
}

}  // namespace

const SettingField* find_setting_field(std::string_view key) {
  for (const auto& f : kSettingFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

ApplicationSettings settings_from_context(const DefaultsContext& d) {
  ApplicationSettings s;
// The default expressions are expanded inside this function, where they can refer to the parameter
// d.
#define VANTREL_SETTINGS_DEFAULT(key, type, def, missing, change) s.key = def;
  VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_DEFAULT)
#undef VANTREL_SETTINGS_DEFAULT
  return s;
}

// Reads into a local record and moves it out at the end, so `out` is unchanged when a field fails.
Result<void> read_json(JsonReader& r, ApplicationSettings& out) {
  ApplicationSettings s;
  const std::array fields = {
#define VANTREL_SETTINGS_READ(key, type, def, missing, change) field_of(#key, s.key),
      VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_READ)
#undef VANTREL_SETTINGS_READ
  };
  if (auto read = sorvane::read_record(r, "ApplicationSettings", fields); !read) return read;
  out = std::move(s);
  return sorvane::ok();
}

// read_value takes an object or an array, so the check here is what refuses the array form.
Result<ApplicationSettings> visit_settings_map(const nlohmann::json& object) {
  if (!object.is_object()) {
    return sorvane::err(sorvane::invalid_type_text(sorvane::describe_found(object), "a map"));
  }
  return read_value(object);
}

Result<ApplicationSettings> visit_settings_seq(const nlohmann::json& array) {
  if (!array.is_array()) {
    return sorvane::err(sorvane::invalid_type_text(sorvane::describe_found(array), "a sequence"));
  }
  return read_value(array);
}

void write_settings(JsonWriter& w, const ApplicationSettings& s) {
  w.begin_object();
#define VANTREL_SETTINGS_WRITE(field, type, def, missing, change) \
  w.key(#field);                                                  \
  write_field(w, s.field);
  VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_WRITE)
#undef VANTREL_SETTINGS_WRITE
  w.end_object();
}

Result<std::string> write_settings_json(const ApplicationSettings& s) {
  JsonWriter w(sorvane::JsonStyle::Pretty);
  write_settings(w, s);
  return checked(w.take());
}

Result<std::string> write_settings_compact(const ApplicationSettings& s) {
  JsonWriter w(sorvane::JsonStyle::Compact);
  write_settings(w, s);
  return checked(w.take());
}

// Goes through text, so the value follows the same writing rules as the file. The parsed object
// sorts its keys, so the table's order is lost here.
Result<nlohmann::json> settings_to_json(const ApplicationSettings& s) {
  JsonWriter w(sorvane::JsonStyle::Compact);
  write_settings(w, s);
  auto value = sorvane::parse_value(w.text());
  if (!value) return sorvane::err("settings hold text that is not valid UTF-8: " + value.error());
  return value;
}

}  // namespace application_settings
