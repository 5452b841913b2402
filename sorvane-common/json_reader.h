#pragma once

// The pull interface every JSON record reader is written against. Two sources
// implement it: JsonTextReader (UTF-8 text, errors carry " at line L column C")
// and JsonValueReader (an nlohmann::json value, errors without a position).
//
// Reading is strict on text: one value, white space around it, no comments,
// no trailing commas, no invalid UTF-8, nesting at most kMaxDepth levels.
// Integers and floats are told apart by how they are written: a number with
// '.', 'e' or 'E' is a float; an integer that fits reads as Unsigned (0 ..
// 2^64-1) or Signed (negative, down to -2^63), a larger one as a Float.
//
// Protocol: peek() tells the kind of the next value; a scalar is taken with
// read_scalar(), a container with begin_array()/next_element() or
// begin_object()/next_key() followed by exactly one value per element or key.
// skip_value() and read_value() consume a whole value of any kind.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sorvane-common/result.h"

namespace sorvane {

inline constexpr int kJsonMaxDepth = 128;

class JsonReader;

// A value taken whole from a reader, to be read later or more than once (for
// members held back until their object ends, and for untagged alternatives).
// On text it is a place in the text, so re-reading sees keys given twice and
// reports positions in the whole text; the text (or the DOM value) must
// outlive the capture.
class JsonCapture {
 public:
  static JsonCapture of_text(std::string_view text, std::size_t offset) {
    JsonCapture c;
    c.text_ = text;
    c.offset_ = offset;
    return c;
  }
  static JsonCapture of_value(const nlohmann::json& value) {
    JsonCapture c;
    c.value_ = &value;
    return c;
  }
  // A fresh reader positioned at the value.
  std::unique_ptr<JsonReader> reader() const;

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  const nlohmann::json* value_ = nullptr;
};

// The kind of the next value as peek() sees it: numbers are not yet told apart.
enum class JsonPeek { Null, Bool, Number, String, Array, Object };

enum class JsonKind { Null, Bool, Unsigned, Signed, Float, String };

// One scalar value. Unsigned uses `u`, Signed uses `i`, Float uses `f`.
struct JsonScalar {
  JsonKind kind = JsonKind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
};

class JsonReader {
 public:
  virtual ~JsonReader() = default;

  // The kind of the next value (white space skipped). Fails on end of input
  // ("EOF while parsing a value") or on a byte that starts no value.
  virtual Result<JsonPeek> peek() = 0;
  // Consumes the next value, which must be a scalar (peek() says so).
  virtual Result<JsonScalar> read_scalar() = 0;

  // Consumes "[". Then call next_element() before each element: true when an
  // element follows (read it), false once "]" has been consumed.
  virtual Result<void> begin_array() = 0;
  virtual Result<bool> next_element() = 0;

  // Consumes "{". Then call next_key() before each member: true with the key
  // in `key` when a member follows (read its value next), false once "}" has
  // been consumed.
  virtual Result<void> begin_object() = 0;
  virtual Result<bool> next_key(std::string& key) = 0;

  // Consumes the next value whole.
  virtual Result<void> skip_value() = 0;
  // Consumes the next value whole (checking it) and returns a capture of it.
  virtual Result<JsonCapture> capture() = 0;
  // Consumes the next value whole and returns it as a DOM value (keys given
  // twice keep the last value).
  virtual Result<nlohmann::json> read_value() = 0;

  // Turns a message into this source's error text: on text the position of
  // what was consumed last is appended (" at line L column C").
  virtual std::string error(std::string_view message) const = 0;

  // After the top value: fails with "trailing characters" when anything but
  // white space follows. A DOM value has nothing after it.
  virtual Result<void> finish() { return ok(); }
};

// Description of a value found where another was expected, as used in the
// "invalid type: <found>, expected <what>" texts: "null", "boolean `true`",
// "integer `8`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_found(const JsonScalar& v);
std::string describe_found(JsonPeek container);  // Array or Object

// Consumes the next value (a scalar to describe it; a container is not
// consumed, as there is nothing of it to name) and returns the error
// "invalid type: <found>, expected <expected>".
std::string invalid_type(JsonReader& r, std::string_view expected);

// Error texts, without the position.
std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::size_t length, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`" (see names_list()).
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names);
// `a` | `a` or `b` | one of `a`, `b`, `c`
std::string names_list(std::span<const std::string_view> names);

// An error text taken apart into the message and the position the text
// reader appended; line and column are 0 when there is none (errors from a
// DOM value).
struct JsonErrorParts {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};
JsonErrorParts split_json_error(std::string_view error);

}  // namespace sorvane
