#pragma once
// Due dates in words, as a reminder is given one: a day, a time of day, or
// both, in local time.
//
//   day    today, tonight, tomorrow, a weekday ("friday", "next friday",
//          "this fri", "on friday": the first such day after today),
//          "in <n> <unit>" or "<n> <unit> from now" (minutes, hours, days,
//          weeks, months, years; the current time moves with it)
//   time   "5pm", "5:30 pm", "17:00", "noon", "midnight", after the day
//          with or without "at", or alone (today at that time)
//
// A day without a time is due at 9:00 ("tonight" at 20:00). Case and extra
// blanks do not matter. Anything else is no word date: the caller may try
// other readings (a written date).
#include <ctime>
#include <optional>
#include <string_view>

namespace ptyworker {

// `phrase` read against `now` (local broken-down time); the due time as a
// local broken-down time with tm_isdst -1 (mktime settles it), or none.
std::optional<std::tm> parse_word_date(std::string_view phrase, const std::tm& now);

// A time of day alone ("5pm", "17:30", "noon"): hours and minutes.
struct TimeOfDay {
  int hour;
  int minute;
};
std::optional<TimeOfDay> parse_time_of_day(std::string_view text);

// `local` as RFC 3339 with the local offset ("2026-12-17T17:00:00+01:00").
std::string rfc3339_local(std::tm local);

}  // namespace ptyworker
