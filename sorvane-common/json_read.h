#pragma once

// Typed reading on top of JsonReader: scalars with range checks, optional
// values, lists, records (object or positional form), enumerations by name
// and untagged alternatives. Every function consumes exactly one value and
// reports the first error it meets (a reader is not usable after an error).
//
// read_json(r, out) is the overload set: bool ("a boolean"), std::string
// ("a string"), double ("f64", any JSON number), the integer types ("u8" ...
// "i64"; a value out of range is "invalid value: integer `256`, expected u8",
// a float is "invalid type: floating point `1.5`, expected u8"),
// std::optional<T> (null or a T) and std::vector<T> ("a sequence" of T).
// A record type joins the set by declaring, in its own namespace,
//   Result<void> read_json(JsonReader& r, MyRecord& out);
// usually written with read_record:
//
//   Result<void> read_json(JsonReader& r, Coords& c) {
//     return read_record(r, "Coords", {required_field("x", c.x),
//                                      required_field("y", c.y)});
//   }

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/json_reader.h"
#include "sorvane-common/json_text_reader.h"
#include "sorvane-common/json_value_reader.h"

namespace sorvane {

// A reading step: consumes one value from the reader.
using JsonReadFn = std::function<Result<void>(JsonReader&)>;

Result<void> read_json(JsonReader& r, bool& out);
Result<void> read_json(JsonReader& r, std::string& out);
Result<void> read_json(JsonReader& r, double& out);

Result<std::uint64_t> read_unsigned(JsonReader& r, std::uint64_t max, std::string_view name);
Result<std::int64_t> read_signed(JsonReader& r, std::int64_t min, std::int64_t max, std::string_view name);

// The name of an integer type in error texts: "u8", "i64", ...
template <std::integral T>
constexpr std::string_view json_integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) Result<void> read_json(JsonReader& r, T& out) {
  constexpr std::string_view name = json_integer_name<T>();
  if constexpr (std::is_signed_v<T>) {
    auto v = read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
    if (!v) return v.take_err();
    out = static_cast<T>(*v);
  } else {
    SORVANE_ASSIGN_OR_RETURN(auto v, read_unsigned(r, std::numeric_limits<T>::max(), name));
    out = static_cast<T>(v);
  }
  return ok();
}

// null reads as no value; anything else as a T.
template <class T>
Result<void> read_json(JsonReader& r, std::optional<T>& out) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == JsonPeek::Null) {
    SORVANE_TRY(r.read_scalar());
    out.reset();
    return ok();
  }
  T value{};
  if (auto s = read_json(r, value); !s) return s;
  out = std::move(value);
  return ok();
}

// A JSON array whose every element reads as T; the first failing element
// ends the read.
template <class T>
Result<void> read_json(JsonReader& r, std::vector<T>& out) {
  if (auto s = r.begin_array(); !s) return s;
  out.clear();
  while (true) {
    SORVANE_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) return ok();
    T value{};
    if (auto s = read_json(r, value); !s) return s;
    out.push_back(std::move(value));
  }
}

// One member of a record, in declaration order.
struct JsonField {
  std::string_view key;
  // Required members must be present; the others keep the value the target
  // already holds (set the default before reading) when absent.
  bool required = true;
  JsonReadFn read;
  // A second key accepted for the same member (both given is a duplicate).
  std::string_view alias = {};
  // For a member that is not required: whether the positional form may leave
  // it off at the end (false: only an object may leave it out).
  bool positional_default = true;
};

template <class T>
JsonField required_field(std::string_view key, T& target) {
  return {key, true, [&target](JsonReader& r) { return read_json(r, target); }};
}
// May be left out of both forms.
template <class T>
JsonField default_field(std::string_view key, T& target) {
  return {key, false, [&target](JsonReader& r) { return read_json(r, target); }};
}
// May be left out of an object, but not off the positional form (typically an
// optional value: absent reads as none, an array must still hold null).
template <class T>
JsonField optional_field(std::string_view key, T& target) {
  return {key, false, [&target](JsonReader& r) { return read_json(r, target); }, {}, false};
}

// Reads a record named `name` (as in "struct <name>") with these members.
//
// Object form: keys in any order; unknown keys are skipped with their values;
// a member given twice is "duplicate field `k`"; after the object, the first
// absent required member in declaration order is "missing field `k`".
// Positional form: an array of the values in declaration order; trailing
// default_field members may be left off. Too short is
// "invalid length N, expected struct <name> with M elements", too long is
// "invalid length N, expected M elements in sequence" (N elements given, M
// members; "element" when M is 1).
// Anything else is "invalid type: <found>, expected struct <name>".
Result<void> read_record(JsonReader& r, std::string_view name, std::span<const JsonField> fields);
inline Result<void> read_record(JsonReader& r, std::string_view name, std::initializer_list<JsonField> fields) {
  return read_record(r, name, std::span<const JsonField>(fields.begin(), fields.size()));
}

// An enumeration given by the name of a member without data: the name as a
// string, or a map with the name as its only key and null or {} as value.
// Returns the index of the name in `names`. Errors: "unknown variant `x`,
// expected ..." (see names_list), "invalid value: map, expected map with a
// single key", "invalid type: <found>, expected unit" for another value in
// the map, "invalid type: <found>, expected string or map" otherwise.
Result<std::size_t> read_unit_variant(JsonReader& r, std::span<const std::string_view> names);

// Untagged alternatives: the value is captured whole, then each reading is
// tried on it in order and the first that succeeds wins. When none does, the error
// is `message` (with the position on text); the attempts' errors are dropped.
// An attempt that fails may have written part of its target: give each one
// its own target, or reset it.
Result<void> read_untagged(JsonReader& r, std::string_view message, std::initializer_list<JsonReadFn> alternatives);

// Description of a DOM value as in the "invalid type" texts.
std::string describe_found(const nlohmann::json& v);

// Entry points: one value from text (nothing but white space may follow it)
// or from a DOM value.
inline Result<void> read_json_text(std::string_view text, const JsonReadFn& read) {
  JsonTextReader r(text);
  if (auto s = read(r); !s) return s;
  return r.finish();
}
inline Result<void> read_json_value(const nlohmann::json& value, const JsonReadFn& read) {
  JsonValueReader r(value);
  return read(r);
}
template <class T>
Result<T> read_json_text(std::string_view text) {
  T out{};
  SORVANE_TRY(read_json_text(text, [&out](JsonReader& r) { return read_json(r, out); }));
  return out;
}
template <class T>
Result<T> read_json_value(const nlohmann::json& value) {
  T out{};
  SORVANE_TRY(read_json_value(value, [&out](JsonReader& r) { return read_json(r, out); }));
  return out;
}

}  // namespace sorvane
