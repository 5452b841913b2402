/*
 * Turns a capture back into a reader and builds the message texts for values that do not fit. The
 * text functions return bare messages; invalid_type passes its message through the reader's
 * error(), where a text source adds the position. split_json_error goes the other way and cuts
 * such a position off the end of a finished error.
 */
#include "sorvane-common/json_reader.h"

#include <charconv>

#include "sorvane-common/json_text_reader.h"
#include "sorvane-common/json_value_reader.h"
#include "sorvane-common/json_writer.h"

namespace sorvane {

std::unique_ptr<JsonReader> JsonCapture::reader() const {
  // of_value always sets the pointer, so null means a text capture. The text reader gets the whole
  // text plus an offset, which keeps its line and column counts relative to the full input.
  if (value_ != nullptr) return std::make_unique<JsonValueReader>(*value_);
  return std::make_unique<JsonTextReader>(text_, offset_);
}

std::string describe_found(const JsonScalar& v) {
  // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so to_chars cannot run out of room and its error code needs no check.
  char buf[24];
  switch (v.kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
    case JsonKind::Unsigned: return "integer `" + std::string(buf, std::to_chars(buf, buf + sizeof buf, v.u).ptr) + "`";
    case JsonKind::Signed: return "integer `" + std::string(buf, std::to_chars(buf, buf + sizeof buf, v.i).ptr) + "`";
    case JsonKind::Float: return "floating point `" + format_json_float(v.f) + "`";
    case JsonKind::String: {
      std::string out = "string ";
      append_json_string(out, v.s);
      return out;
    }
  }
  return "null";
}

std::string describe_found(JsonPeek container) { return container == JsonPeek::Array ? "sequence" : "map"; }

std::string invalid_type(JsonReader& r, std::string_view expected) {
  auto peeked = r.peek();
  // A peek failure is already a finished error text, so it is returned without going through
  // error() again.
  if (!peeked) return std::move(peeked).error();
  if (*peeked == JsonPeek::Array || *peeked == JsonPeek::Object) {
    return r.error(invalid_type_text(describe_found(*peeked), expected));
  }
  // Reading before reporting puts the position at the scalar's end: a lone `true` gives column 4,
  // while a lone `[1]`, not consumed above, gives column 0.
  auto scalar = r.read_scalar();
  if (!scalar) return std::move(scalar).error();
  return r.error(invalid_type_text(describe_found(*scalar), expected));
}

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_text(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string names_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (names.empty()) return "unknown variant `" + std::string(name) + "`, there are no variants";
  return out + names_list(names);
}

JsonErrorParts split_json_error(std::string_view error) {
  // The position is always the very end: " at line <digits> column <digits>".
  auto digits_before = [&](std::size_t end, std::size_t& value) -> std::size_t {
    std::size_t start = end;
    while (start > 0 && error[start - 1] >= '0' && error[start - 1] <= '9') --start;
    // At most 18 digits are accepted, so the sum below stays under 10^18 and cannot overflow 64
    // bits.
    if (start == end || end - start > 18) return std::string_view::npos;
    value = 0;
    for (std::size_t i = start; i < end; ++i) value = value * 10 + static_cast<std::size_t>(error[i] - '0');
    return start;
  };
  constexpr std::string_view kColumn = " column ";
  constexpr std::string_view kLine = " at line ";
  JsonErrorParts parts;
  std::size_t column = 0;
  std::size_t line = 0;
  std::size_t at = digits_before(error.size(), column);
  if (at != std::string_view::npos && at >= kColumn.size() &&
      error.substr(at - kColumn.size(), kColumn.size()) == kColumn) {
    at = digits_before(at - kColumn.size(), line);
    if (at != std::string_view::npos && at >= kLine.size() && error.substr(at - kLine.size(), kLine.size()) == kLine) {
      parts.message = std::string(error.substr(0, at - kLine.size()));
      parts.line = line;
      parts.column = column;
      return parts;
    }
  }
  // If either step fails, the whole text becomes the message and both numbers stay 0, even when a
  // column was already parsed.
  parts.message = std::string(error);
  return parts;
}

}  // namespace sorvane
