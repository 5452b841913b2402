/*
 * Turns values into JSON text, appended to one string. Each value or key first passes through
 * before_value, which adds the comma and line break due at that point; empty_ tells it whether the
 * innermost open container has a member yet, and after_key_ that a key has just been written. DOM
 * values are written by recursion over the same calls, so both ways give the same layout. Begin
 * and end calls must pair up.
 */
#include "sorvane-common/json_writer.h"

#include <charconv>
#include <cmath>

namespace sorvane {

std::string format_json_float(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // The shortest form of 800.0 is "800", which would read back as an integer; it becomes "800.0".
  // "1e+300" already has an 'e' and stays.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because a signed char would make non-ASCII bytes negative, and they would pass for
    // control characters.
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // For a"b the quote at index 1 flushes the run "a" and moves run to 2; the append after the
    // loop then adds "b".
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void JsonWriter::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

// Separators and indentation before a value or a key.
void JsonWriter::before_value() {
  // key() has already written the comma and indentation for this member, so its value follows
  // directly on the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (style_ == JsonStyle::Pretty) newline_indent(empty_.size());
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value, which must mark the parent as no longer empty, not this new
  // container.
  empty_.push_back(true);
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  empty_.push_back(true);
}

void JsonWriter::end_object() {
  bool was_empty = empty_.back();
  empty_.pop_back();
  // After the pop the size is the parent's depth, which lines the bracket up with the line that
  // opened the container. An empty one stays "{}".
  if (!was_empty && style_ == JsonStyle::Pretty) newline_indent(empty_.size());
  out_ += '}';
}

void JsonWriter::end_array() {
  bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && style_ == JsonStyle::Pretty) newline_indent(empty_.size());
  out_ += ']';
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += style_ == JsonStyle::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::value(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::value(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

void JsonWriter::value(double v) {
  before_value();
  out_ += format_json_float(v);
}

void JsonWriter::write_int(std::int64_t v) {
  before_value();
  // The longest case, -9223372036854775808, takes 20 characters.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void JsonWriter::write_uint(std::uint64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void JsonWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(*it);
      }
      end_object();
      break;
    case T::array:
      begin_array();
      for (const auto& element : v) value(element);
      end_array();
      break;
    case T::string: value(std::string_view(v.get_ref<const std::string&>())); break;
    case T::boolean: value(v.get<bool>()); break;
    case T::number_unsigned: write_uint(v.get<std::uint64_t>()); break;
    case T::number_integer: write_int(v.get<std::int64_t>()); break;
    case T::number_float: value(v.get<double>()); break;
    case T::null:
    case T::discarded:
    case T::binary: null(); break;
  }
}

std::string write_json_pretty(const nlohmann::json& v) {
  JsonWriter w(JsonStyle::Pretty);
  w.value(v);
  // take() moves the text out, so the writer is finished with after this.
  return w.take();
}

std::string write_json_compact(const nlohmann::json& v) {
  JsonWriter w(JsonStyle::Compact);
  // Most command replies are small: one allocation covers them.
  w.reserve(128);
  w.value(v);
  return w.take();
}

}  // namespace sorvane
