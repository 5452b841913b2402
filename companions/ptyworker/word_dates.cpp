/*
 * Turns a phrase such as "friday at 5pm" into calendar fields. The phrase is split into lower-case
 * words, the time of day is taken off the end, and the words left must match one of the day forms
 * as a whole. Days, hours and months are simply added to a copy of `now`, so the fields may lie
 * outside their ranges (a 32nd, an hour 25) until mktime carries them over, as rfc3339_local does.
 * Nothing here reads the clock: the current time comes in as an argument.
 */
#include "companions/ptyworker/word_dates.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace ptyworker {
namespace {

// The casts to unsigned char matter: isspace, tolower and isdigit are undefined for negative char
// values, which bytes above 127 can be.
std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string holds an unspecified value, so it is emptied before the next word is
      // gathered.
      word.clear();
    } else {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  // "5 pm" is one time: the marker joins the number before it.
  std::vector<std::string> joined;
  for (std::string& w : words) {
    const bool marker = w == "am" || w == "pm" || w == "a.m." || w == "p.m.";
    // `joined.back().back()` is valid because the loop above never stores an empty word. Without a
    // number before it, the marker stays a word of its own.
    if (marker && !joined.empty() && std::isdigit(static_cast<unsigned char>(joined.back().back()))) {
      joined.back() += w;
    } else {
      joined.push_back(std::move(w));
    }
  }
  return joined;
}

// The whole text must be the number: "5x", "-1" and empty text give none. The upper limit also
// keeps later sums small, since add_units multiplies weeks by 7.
std::optional<int> whole_number(std::string_view text) {
  if (text == "a" || text == "an" || text == "one") return 1;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 100000) return std::nullopt;
  return value;
}

std::optional<int> weekday_of(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kNames{"sunday",   "monday", "tuesday", "wednesday",
                                                          "thursday", "friday", "saturday"};
  // Days count from Sunday as 0, matching tm_wday, so the result can be subtracted from it
  // directly.
  for (int day = 0; day < 7; ++day) {
    const std::string_view name = kNames[static_cast<std::size_t>(day)];
    // Three letters are the shortest prefix taken, and they already tell the seven names apart:
    // "tue" and "thurs" match, "t" does not.
    if (word == name || (word.size() >= 3 && name.starts_with(word))) return day;
  }
  return std::nullopt;
}

// Moves `tm` by `count` of `unit` (singular or plural); false for another word.
bool add_units(std::tm& tm, int count, std::string_view unit) {
  if (unit.ends_with('s')) unit.remove_suffix(1);
  if (unit == "minute" || unit == "min") {
    tm.tm_min += count;
  } else if (unit == "hour" || unit == "hr") {
    tm.tm_hour += count;
  } else if (unit == "day") {
    tm.tm_mday += count;
  } else if (unit == "week") {
    tm.tm_mday += 7 * count;
  } else if (unit == "month") {
    tm.tm_mon += count;
  } else if (unit == "year") {
    tm.tm_year += count;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Expects lower-case text without blanks, as lower_words leaves it: "5pm" is read, "5PM" is not.
std::optional<TimeOfDay> parse_time_of_day(std::string_view text) {
  if (text == "noon" || text == "midday") return TimeOfDay{12, 0};
  if (text == "midnight") return TimeOfDay{0, 0};
  int half = 0;  // 0: a 24-hour clock; 1: am; 2: pm
  for (auto [suffix, which] : {std::pair<std::string_view, int>{"a.m.", 1}, {"p.m.", 2}, {"am", 1}, {"pm", 2}}) {
    if (text.ends_with(suffix)) {
      text.remove_suffix(suffix.size());
      half = which;
      break;
    }
  }
  const std::size_t colon = text.find(':');
  // Without a colon, `colon` is npos and substr takes the whole text, so "17" is hour 17 with
  // minute 0.
  auto hour = whole_number(text.substr(0, colon));
  std::optional<int> minute = 0;
  if (colon != std::string_view::npos) {
    const std::string_view minutes = text.substr(colon + 1);
    minute = minutes.size() == 2 ? whole_number(minutes) : std::nullopt;
  }
  // The digit test keeps out "a", "an" and "one", which whole_number reads as 1. It comes after
  // the empty test, so `text[0]` exists.
  if (!hour || !minute || *minute > 59 || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  if (half == 0) return *hour <= 23 ? std::optional(TimeOfDay{*hour, *minute}) : std::nullopt;
  if (*hour < 1 || *hour > 12) return std::nullopt;
  // The remainder turns 12 into 0 before the afternoon is added: 12am is 0, 12pm is 12 and 5pm is
  // 5 + 12 = 17.
  return TimeOfDay{*hour % 12 + (half == 2 ? 12 : 0), *minute};
}

std::optional<std::tm> parse_word_date(std::string_view phrase, const std::tm& now) {
  std::vector<std::string> words = lower_words(phrase);
  if (words.empty()) return std::nullopt;

  // The time of day: what follows "at", else a last word that is plainly a
  // clock time (a bare number is one only after "at": "in 5" is not 5:00).
  std::optional<TimeOfDay> time;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "at") continue;
    // "at" must be the last word but one; a marker such as "pm" has already been joined to its
    // number. With "at 5pm" alone no words are left, which means today.
    if (i + 2 != words.size() || !(time = parse_time_of_day(words[i + 1]))) return std::nullopt;
    words.resize(i);
    break;
  }
  // `!time` comes first for a reason: after "at 5pm" the list is empty and back() would be
  // invalid. A word that looks like a time but does not parse stays in the list and is judged as
  // part of the day.
  if (!time && (words.back().find(':') != std::string::npos || words.back().ends_with('m') || words.back() == "noon" ||
                words.back() == "midnight")) {
    if ((time = parse_time_of_day(words.back()))) words.pop_back();
  }

  std::tm due = now;
  TimeOfDay fallback{9, 0};
  bool keeps_time = false;  // a move from now keeps the current time of day
  // Compares all the words with a pattern of the same length; an empty entry in the pattern stands
  // for whatever word is there.
  auto is = [&](std::initializer_list<std::string_view> expected) {
    if (words.size() != expected.size()) return false;
    std::size_t i = 0;
    for (std::string_view word : expected) {
      if (!word.empty() && words[i] != word) return false;
      ++i;
    }
    return true;
  };
  if (words.empty()) {
    if (!time) return std::nullopt;
  } else if (is({"today"})) {
  } else if (is({"tonight"})) {
    fallback = {20, 0};
  } else if (is({"tomorrow"}) || is({"tmrw"})) {
    due.tm_mday += 1;
  } else if (auto day = words.size() <= 2 ? weekday_of(words.back()) : std::nullopt;
             day && (words.size() == 1 || words[0] == "next" || words[0] == "this" || words[0] == "on")) {
    // On a Wednesday (3), "monday" (1) gives (1 - 3 + 7) % 7 = 5 days ahead. Today's own weekday
    // gives 0, which becomes a full week.
    const int ahead = (*day - now.tm_wday + 7) % 7;
    due.tm_mday += ahead == 0 ? 7 : ahead;
  } else if (is({"in", "", ""}) || is({"", "", "from", "now"})) {
    // The count is at index 1 in "in 2 hours" and at index 0 in "2 hours from now"; the unit
    // follows it in both.
    const std::size_t at = words[0] == "in" ? 1 : 0;
    auto count = whole_number(words[at]);
    if (!count || !add_units(due, *count, words[at + 1])) return std::nullopt;
    keeps_time = true;
  } else {
    return std::nullopt;
  }
  // "in 2 days" keeps the clock time of `now`, seconds included, while "in 2 days at 5pm" takes
  // the given time.
  if (time || !keeps_time) {
    const TimeOfDay chosen = time.value_or(fallback);
    due.tm_hour = chosen.hour;
    due.tm_min = chosen.minute;
    due.tm_sec = 0;
  }
  // `now` carries the daylight-saving flag of today; -1 makes mktime work out the one for the due
  // date.
  due.tm_isdst = -1;
  return due;
}

std::string rfc3339_local(std::tm local) {
  // `local` is a copy, so mktime may normalise it without touching the caller's value.
  const std::time_t at = std::mktime(&local);
  std::tm settled{};
  localtime_r(&at, &settled);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &settled);
  // strftime returns 0 when the text does not fit, and n - 2 would then wrap around.
  if (n < 5) return std::string(text, n);
  // +0100 becomes +01:00.
  return std::string(text, n - 2) + ":" + std::string(text + n - 2, 2);
}

}  // namespace ptyworker
