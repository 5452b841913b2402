#pragma once

// JSON writers. Two layouts, chosen when the writer is made:
//
//   Pretty:  {                      Compact: {"a":1,"b":[],"c":{"d":true}}
//              "a": 1,
//              "b": [],
//              "c": {
//                "d": true
//              }
//            }
//
// Pretty puts each member or element on its own line, indented two spaces per
// level, with ": " between key and value; an empty container is "[]" / "{}";
// no line break follows the last bracket. Compact has no white space at all.
//
// Members come out in the order the caller writes them (records write theirs
// in declared order); a DOM value (nlohmann::json) comes out in its own order,
// which is keys sorted by byte order.
//
// Numbers: integers in plain decimal; floats in the shortest text that reads
// back to the same double, with ".0" added when that text is a whole number
// (0.0, 800.0, 1e+300 stays as is); NaN and infinities are written as null.
// Strings: '"' and '\' escaped, control characters as \b \f \n \r \t or
// \u00XX, everything else (non-ASCII UTF-8 included, and '/') as it is.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvane {

enum class JsonStyle { Pretty, Compact };

class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::Compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; the member's value is written next.
  void key(std::string_view k);

  void null();
  void value(bool v);
  void value(std::string_view v);
  void value(const char* v) { value(std::string_view(v)); }
  void value(const std::string& v) { value(std::string_view(v)); }
  void value(double v);
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) void value(T v) {
    if constexpr (std::is_signed_v<T>) {
      write_int(static_cast<std::int64_t>(v));
    } else {
      write_uint(static_cast<std::uint64_t>(v));
    }
  }
  // An optional value: the value, or null when there is none.
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  }
  // A list of values this writer knows (records write their lists by hand).
  template <class T>
  void value(const std::vector<T>& list) {
    begin_array();
    for (const auto& element : list) value(element);
    end_array();
  }
  // A whole DOM value, laid out at the current level in this writer's style.
  void value(const nlohmann::json& v);

  // The text written so far (complete once every container is closed).
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void write_int(std::int64_t v);
  void write_uint(std::uint64_t v);
  void newline_indent(std::size_t depth);

  JsonStyle style_;
  std::string out_;
  // One entry per open container: true until its first member or element.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

std::string write_json_pretty(const nlohmann::json& v);
std::string write_json_compact(const nlohmann::json& v);

// The float form described above ("0.0", "800.0", "0.1", "1e+300"); NaN and
// infinities give "null".
std::string format_json_float(double v);
// Appends `s` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view s);

}  // namespace sorvane
