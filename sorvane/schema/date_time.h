#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// A point in time as signed nanoseconds since 1970-01-01T00:00:00Z (UTC). The
// range is therefore 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z.
struct DateTime {
  std::int64_t nanos = 0;

  static DateTime from_timestamp_nanos(std::int64_t n) { return DateTime{n}; }
  static DateTime from_timestamp_secs(std::int64_t s) { return DateTime{s * 1'000'000'000}; }
  std::int64_t into_timestamp_nanos() const { return nanos; }
  // Cut to whole seconds, truncating toward zero (what date terms hold).
  DateTime truncate_to_seconds() const { return DateTime{nanos / 1'000'000'000 * 1'000'000'000}; }

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Parses an RFC 3339 date-time: YYYY-MM-DD, 'T' (or 't'), HH:MM:SS,
// an optional fraction of one or more digits (beyond nanoseconds cut off),
// then 'Z'/'z' or +HH:MM / -HH:MM. A seconds value of 60 is refused. The time
// is moved to UTC by subtracting the offset. Texts that do not match, or
// whose instant lies outside the nanosecond range, give nothing.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// How a JSON string becomes a value: a date when it is not empty, starts with
// an ASCII digit and parses as RFC 3339; otherwise nothing (it stays text).
std::optional<DateTime> json_string_as_date(std::string_view text);

// YYYY-MM-DDTHH:MM:SS, then "." and the fraction with trailing zeros removed
// when the nanoseconds are not zero, then "Z".
std::string format_rfc3339(DateTime date);

}  // namespace sorvane
