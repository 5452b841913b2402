/*
 * Converts between RFC 3339 text and signed nanoseconds since 1970, using calendar arithmetic on
 * whole days. Parsing moves a cursor through the text, with each helper advancing it on success,
 * then checks the ranges, turns the date into a day count and combines it with the time, offset
 * and fraction. Formatting goes the other way: it splits the nanoseconds into days, seconds of the
 * day and a fraction, then turns the days back into a date. The functions share no state, and text
 * that cannot be converted yields an empty optional.
 */
#include "sorvane/schema/date_time.h"

#include <cstdio>
#include <limits>

namespace sorvane {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (the civil-from-days
// inverse of the usual era-based algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no later month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first to get the floor: year
  // -1 falls in era -1 with yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The month is renumbered from March = 0 to February = 11; adding -3 wraps in unsigned
  // arithmetic and still gives the right result. February 29 gives (153 * 11 + 2) / 5 + 29 - 1 =
  // 365, the last possible day.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Undoes days_from_civil in the same March-based years. Day 0 becomes 719468, which is era 4 and
// doe 135080; that gives yoe 369, doy 306 and mp 10, so January 1, and the final month correction
// lifts 1969 to 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` ASCII digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, unsigned& out) {
  // On failure both pos and out keep their old values, because they are set after the last digit
  // has passed.
  if (pos + n > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<DateTime> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't')) return std::nullopt;
  ++pos;
  if (!digits(s, pos, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, minute) || !expect(s, pos, ':') ||
      !digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is tested before days_in_month runs, as the short-circuit keeps a month of 0 or 13
  // from indexing outside its table.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  std::int64_t fraction_nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // The first digit is worth 100'000'000 ns, so ".5" gives 500'000'000. After nine digits the
    // scale is 0, and further digits are consumed without adding anything.
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction_nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const bool negative = s[pos] == '-';
    ++pos;
    unsigned oh = 0, om = 0;
    if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // Local time is ahead of UTC for a positive offset, so the value is subtracted below:
    // 01:00:00+01:00 gives 3600 - 3600 = 0.
    offset_seconds = (static_cast<std::int64_t>(oh) * 60 + om) * 60 * (negative ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t seconds = days_from_civil(year, month, day) * 86'400 + static_cast<std::int64_t>(hour) * 3'600 +
                               minute * 60 + second - offset_seconds;
  // Outside the signed nanosecond range the instant cannot be held: the text
  // is not a date for this engine. The sum is formed in 128 bits because the
  // whole seconds alone may lie just outside the range that the fraction
  // brings back in.
  const __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + fraction_nanos;
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  const auto nanos = static_cast<std::int64_t>(total);
  return DateTime{nanos};
}

std::optional<DateTime> json_string_as_date(std::string_view text) {
  // parse_rfc3339 would refuse such text as well; this test just settles ordinary strings at their
  // first character.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  return parse_rfc3339(text);
}

std::string format_rfc3339(DateTime date) {
  std::int64_t seconds = date.nanos / 1'000'000'000;
  std::int64_t nanos = date.nanos % 1'000'000'000;
  // Division truncates toward zero, so instants before 1970 need a borrow here and again for the
  // days. For -1 ns this gives second -1 with 999'999'999 ns, then day -1 with 86'399 s:
  // 1969-12-31T23:59:59.999999999Z.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  std::int64_t days = seconds / 86'400;
  std::int64_t rest = seconds % 86'400;
  if (rest < 0) {
    rest += 86'400;
    days -= 1;
  }
  const Civil c = civil_from_days(days);
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(c.year),
                        c.month, c.day, static_cast<long long>(rest / 3'600), static_cast<long long>(rest / 60 % 60),
                        static_cast<long long>(rest % 60));
  std::string out(buffer, static_cast<std::size_t>(n));
  if (nanos != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
    // The fraction is padded to nine digits before trimming, so 1'000 ns prints as ".000001". A
    // nonzero digit is certain here, which ends the trimming loop.
    std::string_view digits_text(fraction, 9);
    while (digits_text.back() == '0') digits_text.remove_suffix(1);
    out.push_back('.');
    out.append(digits_text);
  }
  out.push_back('Z');
  return out;
}

}  // namespace sorvane
