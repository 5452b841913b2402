#pragma once

// The JSON module: strict reading, record reading, writing. Namespace sorvane.
//
// Reading text (strict: one value, white space around it, no comments or
// trailing commas, valid UTF-8, depth <= 128, integers vs floats by form):
//   Result<nlohmann::json> parse_value(text)     generic DOM value; a key
//       given twice keeps the last; objects keep keys sorted by byte order.
//   Result<T> read_json_text<T>(text)           T via its read_json overload;
//   Result<T> read_json_value<T>(const json&)   the same from a DOM value.
//   read_json_text(text, fn) / read_json_value(value, fn) with your own
//       JsonReadFn = std::function<Result<void>(JsonReader&)>.
//   Errors from text end in " at line L column C"; from a DOM value they
//   have no position. Generic errors: "EOF while parsing a value|list|
//   object|string", "expected value", "expected `,` or `]`", "expected `,` or
//   `}`", "expected `:`", "key must be a string", "trailing comma",
//   "trailing characters", "invalid escape", "invalid number", "number out of
//   range", "control character (\u0000-\u001F) found while parsing a string",
//   "invalid unicode code point", "recursion limit exceeded", ...
//
// Typed reading (json_read.h), each consuming one value:
//   read_json(r, x) for bool, std::string, double, u8..u64, i8..i64,
//       std::optional<T> (null = none), std::vector<T>, and your records.
//   read_record(r, "Name", {required_field("k", x), default_field("k2", y),
//       JsonField{"k3", false, custom_fn, /*alias*/ "k3b"}})
//       object form (unknown keys skipped, "duplicate field `k`", first
//       "missing field `k`" in declared order) or positional array form
//       ("invalid length N, expected struct Name with M elements" / "... M
//       elements in sequence"); else "invalid type: <found>, expected struct
//       Name". default_field keeps the target's current value when absent
//       (from an object, or off the end of an array); optional_field("k", z)
//       may be absent from an object only (an array must still hold it).
//   read_unit_variant(r, names) -> index: "name" or {"name": null|{}}.
//   read_untagged(r, "fixed message", {fn1, fn2, ...}) first that succeeds.
//   r.capture() takes a value whole to read later (members held back until
//       their object ends); capture.reader() gives a fresh reader over it.
//   Low level (json_reader.h): peek/read_scalar/begin_array/next_element/
//   begin_object/next_key/skip_value/read_value, r.error(msg) to add the
//   position to your own message, and the error-text builders
//   (invalid_type_text, missing_field_text, names_list, ...);
//   split_json_error(text) -> {message, line, column} (0, 0 without position).
//
// Writing (json_writer.h):
//   JsonWriter w(JsonStyle::Pretty | JsonStyle::Compact);
//   w.begin_object(); w.key("a"); w.value(1.0); ... w.end_object(); w.take();
//       members in the order written (records: declared order); pretty is
//       two-space indented, "[]"/"{}" when empty, no final line break.
//   write_json_pretty(json) / write_json_compact(json): sorted-key order.
//   w.value(const json&) writes a DOM value inside a streamed one.
//   Floats: shortest round-trip text, ".0" added to whole numbers (0.0,
//   800.0), non-finite as null. Strings: JSON escapes, UTF-8 kept.
//   A record's JSON object value: write it compact, then parse_value() it.

#include <string_view>

#include <nlohmann/json.hpp>

#include "sorvane-common/json_read.h"
#include "sorvane-common/json_reader.h"
#include "sorvane-common/json_text_reader.h"
#include "sorvane-common/json_value_reader.h"
#include "sorvane-common/json_writer.h"
#include "sorvane-common/result.h"

namespace sorvane {

Result<nlohmann::json> parse_value(std::string_view text);

}  // namespace sorvane
