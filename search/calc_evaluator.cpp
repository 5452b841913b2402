/*
 * Answers a typed query as a calculation and sends the result as an event, with empty text when
 * there is nothing to show. A matching search mod goes first; otherwise the answer comes from a
 * very short-lived cache, the online currency service or the engine, in that order, and is then
 * formatted and judged. Evaluations may overlap: they share counters, a flag and the cached answer
 * through the context, and one that is no longer the latest neither sends an event nor caches its
 * answer.
 */
#include "search/calc_evaluator.h"

#include <locale.h>
#include <time.h>

#include <array>
#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>

#include <re2/re2.h>

#include "items/items.h"
#include "platform/shell/app_handle.h"
#include "runtime/cells.h"
#include "search/calc_endpoints.h"
#include "search/currency.h"
#include "search/query_words.h"
#include "search/regex_replace.h"
#include "search/search_state.h"

namespace search {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The pieces of `text` between ASCII white space.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(" \t\n\r\f\v", pos)) != std::string_view::npos) {
    // Without white space after the word the search gives npos, which the minimum turns into the
    // end of the text.
    const std::size_t end = std::min(text.find_first_of(" \t\n\r\f\v", pos), text.size());
    words.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// The byte offsets where the UTF-8 characters of `text` start.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; a byte of another form begins a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

// Step "unfinished": texts that cannot have an answer yet.
bool unfinished(std::string_view query, std::string_view trimmed) {
  static constexpr std::array<std::string_view, 18> kWords{"pi",   "mon",  "tue",  "wed",   "thu",   "fri",
                                                           "sat",  "sun",  "one",  "two",   "six",   "ten",
                                                           "four", "five", "nine", "three", "seven", "eight"};
  // "5 cm to in" is complete, since "in" there means inches, while "5 cm in" still waits for its
  // unit.
  if (trimmed.size() >= 3 && (trimmed.ends_with(" to") || trimmed.ends_with(" as") ||
                              (trimmed.ends_with(" in") && !trimmed.ends_with("to in")))) {
    return true;
  }
  if (!trimmed.empty() && std::string_view("*+-/").find(trimmed.back()) != std::string_view::npos) return true;
  // Only the whole trimmed text counts, in lower case: "two" stops here, "two + 2" goes on.
  for (std::string_view word : kWords) {
    if (trimmed == word) return true;
  }
  // A query of nothing but zeros, such as "0" or "000", is held back too; this test sees the
  // blanks, so "0 " passes it.
  return !query.empty() && query.find_first_not_of('0') == std::string_view::npos;
}

// The engine's phrases for a few typed ones (tested lower-cased, replaced
// exactly).
std::string engine_rewrites(std::string working) {
  const std::string lowered = lower_case(working);
  if (lowered.find(" c to f") != std::string::npos) {
    working = replace_all(working, " c to f", "celsius to fahrenheit");
  } else if (lowered.find(" f to c") != std::string::npos) {
    working = replace_all(working, " f to c", "fahrenheit to celsius");
  }
  // Only a place that ends the phrase starts a replacement: "time in vice city" is asked as "time
  // in new york city".
  if (lowered.size() >= 10 && lowered.starts_with("time in")) {
    if (lowered.ends_with(" vice city")) {
      working = replace_all(working, " vice city", " new york city");
    } else if (lowered.ends_with(" san andreas")) {
      working = replace_all(working, " san andreas", " san francisco");
    } else if (lowered.ends_with(" liberty city")) {
      working = replace_all(working, " liberty city", " new york city");
    }
  }
  return working;
}

// Answers left as the engine wrote them: timestamps, clock times with
// AM/PM, dates that start with a month name, numbers in another base
// ("0x1F40": grouped, its digits would change).
bool keep_answer(std::string_view working, std::string_view answer) {
  for (std::string_view base : {"0x", "0o", "0b"}) {
    if (answer.starts_with(base)) return true;
  }
  static constexpr std::array<std::string_view, 12> kMonths{"January",   "February", "March",    "April",
                                                            "May",       "June",     "July",     "August",
                                                            "September", "October",  "November", "December"};
  // The shortened word also matches "timestamp" while its last letters are still being typed.
  if (working.find("as timesta") != std::string_view::npos || working.find("to timesta") != std::string_view::npos) {
    return true;
  }
  if (answer.find(':') != std::string_view::npos &&
      (answer.find("AM") != std::string_view::npos || answer.find("PM") != std::string_view::npos)) {
    return true;
  }
  for (std::string_view month : kMonths) {
    if (answer.starts_with(month)) return true;
  }
  return false;
}

// '9:5' becomes '9:05' (format_numbers drops a minute's leading zero).
std::string two_digit_minutes(std::string_view answer) {
  std::string out;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    out += answer[i];
    // The zero goes in only when exactly one digit follows the colon: "1:5:7" becomes "1:05:07",
    // and "10:30" stays as it is.
    if (answer[i] == ':' && i > 0 && is_digit(answer[i - 1]) && i + 1 < answer.size() && is_digit(answer[i + 1]) &&
        (i + 2 >= answer.size() || !is_digit(answer[i + 2]))) {
      out += '0';
    }
  }
  return out;
}

// A date in the C locale, the whole text consumed, and a real calendar day.
std::optional<std::chrono::year_month_day> parse_date(const std::string& text, const char* format) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  tm parsed{};
  const char* end = strptime_l(text.c_str(), format, &parsed, c_locale);
  if (!end || *end != '\0') return std::nullopt;
  // The tm fields count years from 1900 and months from 0, hence the two offsets.
  const std::chrono::year_month_day day{std::chrono::year(parsed.tm_year + 1900),
                                        std::chrono::month(static_cast<unsigned>(parsed.tm_mon + 1)),
                                        std::chrono::day(static_cast<unsigned>(parsed.tm_mday))};
  // strptime takes a day up to 31 in any month, so "February 30" gets this far and is refused
  // here.
  if (!day.ok()) return std::nullopt;
  return day;
}

// 'March 5' becomes 'Thu, March 5' (the weekday in the current year when the
// answer names none).
std::string with_weekday(const std::string& answer, int current_year) {
  static constexpr std::array<std::string_view, 7> kDayNames{"monday", "tuesday",  "wednesday", "thursday",
                                                             "friday", "saturday", "sunday"};
  static constexpr std::array<std::string_view, 7> kShortNames{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  if (answer.size() >= 3) {
    const std::string lowered = lower_case(answer);
    // Full day names count anywhere in the answer, even inside a longer word.
    for (std::string_view name : kDayNames) {
      if (lowered.find(name) != std::string::npos) return answer;
    }
    // Short names must be a whole word once the punctuation around it is gone: "Thu," counts as
    // "thu", but "months" does not count as "mon".
    for (const std::string& word : split_words(lowered)) {
      std::size_t begin = 0, end = word.size();
      while (begin < end && !is_letter(word[begin])) ++begin;
      while (end > begin && !is_letter(word[end - 1])) --end;
      const std::string_view core(word.data() + begin, end - begin);
      for (std::string_view name : kShortNames) {
        if (core == name) return answer;
      }
    }
  }
  const std::string date = items::trim_whitespace(answer);
  // A quick filter ahead of the parsing: a text without an ASCII digit, or outside 3 to 30 bytes,
  // is not tried as a date.
  if (date.size() < 3 || date.size() > 30 || date.find_first_of("0123456789") == std::string::npos) return answer;
  std::optional<std::chrono::year_month_day> day;
  for (const char* format : {"%B %d, %Y", "%B %d %Y", "%d %B %Y", "%Y-%m-%d", "%m/%d/%Y"}) {
    if ((day = parse_date(date, format))) break;
  }
  if (!day) {
    // Without a year the parsed date would fall in 1900 and get that year's weekday. "3/5" is
    // therefore read with the current year after it, and "February 29" gets no weekday unless this
    // is a leap year.
    const std::string with_year = date + " " + std::to_string(current_year);
    for (const char* format : {"%B %d %Y", "%d %B %Y", "%m/%d %Y"}) {
      if ((day = parse_date(with_year, format))) break;
    }
  }
  if (!day) return answer;
  static constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // c_encoding counts from Sunday as 0, so the table above must keep Sunday first.
  return std::string(kWeekdays[std::chrono::weekday(std::chrono::sys_days(*day)).c_encoding()]) + ", " + answer;
}

// Whether the answer is worth showing or only repeats the query.
bool worth_showing(std::string_view query, std::string_view answer, std::string_view decimal_point,
                   std::string_view grouping) {
  // Both sides lose case, outer blanks and grouping, so that "1234" and "1,234" compare as equal.
  // A comma that serves as the decimal mark survives the second step, or "1,5" would turn into
  // "15".
  auto normalised = [&](std::string_view text) {
    std::string out = replace_all(lower_case(items::trim_whitespace(text)), grouping, "");
    return decimal_point == "," ? out : replace_all(out, ",", "");
  };
  const std::string qn = normalised(query);
  const std::string an = normalised(answer);
  if (!qn.empty() && std::string_view(".*+-/^").find(qn.back()) != std::string_view::npos) return false;
  // A trailing "x" is an unfinished multiplication ("5x", "5 x"); a word
  // that ends in x ("in hex") is not.
  if (qn.ends_with('x') && (qn.size() == 1 || is_digit(qn[qn.size() - 2]) || qn[qn.size() - 2] == ' ')) return false;
  if (query.find('_') != std::string_view::npos) return false;
  const std::string trimmed = items::trim_whitespace(query);
  // A letter on either side of the last dot reads as a name such as "notes.txt", not as a decimal
  // number.
  if (const std::size_t dot = trimmed.rfind('.'); dot != std::string::npos) {
    if (dot > 0 && is_letter(trimmed[dot - 1])) return false;
    if (dot + 1 < trimmed.size() && is_letter(trimmed[dot + 1])) return false;
  }
  // A digit, an operator and a digit (blanks between them allowed): an
  // answer to an actual calculation.
  for (std::size_t i = 0; i < qn.size(); ++i) {
    // A minus at the very start is a sign, not an operation. This loop has to run before the
    // comparisons below: "5 * 1" gives "5", which repeats a word of the query but is still a real
    // result.
    if (std::string_view("*+-/^").find(qn[i]) == std::string_view::npos || (qn[i] == '-' && i == 0)) continue;
    std::size_t before = i;
    while (before > 0 && qn[before - 1] == ' ') --before;
    std::size_t after = i + 1;
    while (after < qn.size() && qn[after] == ' ') ++after;
    if (before > 0 && is_digit(qn[before - 1]) && after < qn.size() && is_digit(qn[after])) return true;
  }
  if (an == qn) return false;
  // "5 apples" answered with "5" tells the user nothing new, so an answer equal to one word of the
  // query is hidden.
  for (const std::string& word : split_words(qn)) {
    if (an == word) return false;
  }
  return true;
}

// calcEnabled of the settings in use; on until they are loaded.
bool calculator_on(application_settings::SettingsCell& settings) {
  if (!settings.is_set()) return true;
  auto read = settings.read();
  // Settings that cannot be read leave the calculator on, just like settings not yet loaded.
  return !read || (*read)->calcEnabled;
}

}  // namespace

// Rewrites each number in the text separately and leaves everything between them alone. With "."
// and "," as marks, "+1234567.50 m" becomes "1,234,567.50 m": the plus goes, the whole part is
// grouped and the fraction keeps its zeros.
std::string format_numbers(std::string_view text, std::string_view decimal_point, std::string_view grouping) {
  // The mark is quoted because a bare "." in the pattern would match any character.
  const std::string point = re2::RE2::QuoteMeta(re2::StringPiece(decimal_point.data(), decimal_point.size()));
  const re2::RE2 number("[-+]?(\\p{Nd}+(?:" + point + "\\p{Nd}*)?|" + point + "\\p{Nd}+)");
  if (!number.ok()) return std::string(text);
  return replace_matches(text, number, [&](const std::vector<re2::StringPiece>& groups) {
    std::string_view n(groups[0].data(), groups[0].size());
    if (n.starts_with('+')) n.remove_prefix(1);
    const bool has_point = !decimal_point.empty() && n.find(decimal_point) != std::string_view::npos;
    std::string whole, fraction;
    // A number that begins with the mark gets a leading zero: ".5" becomes "0.5".
    if (!decimal_point.empty() && n.starts_with(decimal_point)) {
      whole = "0";
      fraction = n.substr(decimal_point.size());
    } else if (has_point) {
      const std::size_t at = n.find(decimal_point);
      whole = n.substr(0, at);
      fraction = n.substr(at + decimal_point.size());
    } else {
      whole = n;
    }
    whole = replace_all(whole, grouping, "");
    // For "000" the search finds nothing and the erase empties the string; the next line puts a
    // single zero back.
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.empty()) whole = "0";
    if (whole.size() > 3) {
      // The pattern accepts decimal digits of any script, which may take several bytes each, so
      // groups are counted in characters and never split one.
      const std::vector<std::size_t> starts = char_starts(whole);
      std::string grouped;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        // A separator goes where the characters left are a multiple of three: seven digits get one
        // before index 1 and one before index 4, as in "1,234,567".
        if (i > 0 && (starts.size() - i) % 3 == 0) grouped.append(grouping);
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : whole.size();
        grouped.append(whole, starts[i], end - starts[i]);
      }
      whole = std::move(grouped);
    }
    std::string rewrite = whole;
    if (!fraction.empty() || has_point) rewrite += std::string(decimal_point) + fraction;
    // The minus sign was counted as a character above, so "-123" came out as "-,123"; the
    // separator after the sign is taken out again.
    if (!grouping.empty() && rewrite.starts_with("-" + std::string(grouping))) {
      rewrite.erase(1, grouping.size());
    }
    return rewrite;
  });
}

// Accepts ASCII digits followed by one "!": "5!" gives "5", while "!", "5!!" and "n!" give none.
std::optional<std::string> factorial_operand(std::string_view text) {
  if (text.size() < 2 || text.back() != '!') return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - 1);
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  return std::string(digits);
}

void evaluate_calc_query(const CalcContext& context, const std::string& query) {
  // Both counters are noted before any work. If evaluation 7 is still waiting for the engine when
  // number 8 starts, or the search counter moves, latest() turns false for 7.
  const std::uint64_t searches = context.calc.searches.load(std::memory_order_acquire);
  const std::uint64_t number = context.evaluations.fetch_add(1, std::memory_order_acq_rel) + 1;
  auto latest = [&] {
    return context.evaluations.load(std::memory_order_acquire) == number &&
           context.calc.searches.load(std::memory_order_acquire) == searches;
  };
  // The test and the event under one mutex: an evaluation that starts after
  // the test sends its own event after this one.
  static std::mutex emit_mutex;
  auto emit = [&](const std::string& text) {
    std::lock_guard lock(emit_mutex);
    // The context's emit runs with the mutex held, so it must not start another evaluation on the
    // same thread, which would try to lock it again.
    if (latest()) context.emit(text);
  };
  const std::string decimal_point = context.decimal_point();
  const std::string grouping = context.grouping();
  const std::string trimmed = items::trim_whitespace(query);

  if (auto run = find_search_mod(context.mods, trimmed)) {
    // Raised before the mod runs, so that an overlapping evaluation already sees it and does not
    // ask the engine. If the mod yields nothing, the flag is lowered below and the query is
    // treated as a calculation.
    context.search_mod_shown.store(true, std::memory_order_release);
    if (auto output = run_search_mod(*run, context.mod_limits)) {
      {
        std::lock_guard lock(context.mod_output.mutex);
        context.mod_output.text = *output;
      }
      // Sent after the text is stored, so whoever reacts to the event finds the output in place.
      emit(*output);
      return;
    }
  }
  context.search_mod_shown.store(false, std::memory_order_release);

  // A calculator that is off sends no event, whereas an unfinished text sends an empty one. Mods
  // were handled above and work either way.
  if (!calculator_on(context.settings)) return;
  if (unfinished(query, trimmed)) return emit("");

  std::string working = query;
  if (auto digits = factorial_operand(query)) working = "fact(" + *digits + ")";

  CalcState& state = context.calc.get_or_create();
  // The latest() test happens under the state's mutex, so an outdated evaluation cannot overwrite
  // an answer that a newer one has stored. The query is kept with the answer because reuse depends
  // on both.
  auto store = [&](const std::string& answer) {
    std::lock_guard lock(state.mutex);
    if (!latest()) return;
    state.last_answer = answer;
    state.answered_query = working;
  };

  std::string raw;
  // Wrapped in a lambda so that each early return leaves only the lookup; formatting below goes on
  // with whatever raw holds.
  [&] {
    if (context.search_mod_shown.load(std::memory_order_acquire)) return;  // a concurrent mod is on screen
    {
      std::lock_guard lock(state.mutex);
      const auto now = context.now();
      // Reuse does not move last_evaluated, so repeats cannot stretch the window: with an answer
      // from a start at 0 ms, a call at 6 ms reuses it and one at 12 ms evaluates again.
      if (now - state.last_evaluated < std::chrono::milliseconds(10) && state.last_answer &&
          state.answered_query == working) {
        raw = *state.last_answer;
        return;
      }
      state.last_evaluated = now;
    }

    const std::string normalized = normalize_currency_amounts(working, grouping);
    std::string default_currency = "USD";
    if (context.settings.is_set()) {
      if (auto settings = context.settings.read()) default_currency = (*settings)->defaultConvertCurrency;
    }
    auto currency = parse_currency_query(normalized, default_currency);
    // The explicit conversion is tried only when the first reading, which may fill in the default
    // currency, finds nothing.
    if (!currency) currency = parse_currency_conversion(normalized);
    if (currency && !context.currency_base.empty()) {
      const nlohmann::json reply = convert_currency_online(context.currency_base, *currency);
      if (!reply.is_null()) {
        std::cout << "----------------------------" << std::endl;
        // A reply that is null or has no text under "result" leaves raw empty, and the engine is
        // asked further down.
        if (reply.is_object() && reply.contains("result") && reply["result"].is_string()) {
          // The reply's point becomes the user's decimal mark, because format_numbers looks for
          // that mark only.
          raw = replace_all(reply["result"].get<std::string>(), ".", decimal_point);
          store(raw);
          return;
        }
      }
    }

    if (currency && context.currency_base.empty()) {
      // No service: the engine converts at its own exchange rates ('20 eur'
      // into the default currency). A reading it cannot convert ('10 dollars
      // in eur' reads as DOL to LAR) falls back to the query as typed.
      raw = context.ask_engine(currency->amount + " " + currency->from + " to " + currency->to);
    }
    if (raw.empty()) raw = context.ask_engine(engine_rewrites(working));
    // Empty, failed and banner replies are not stored, so a repeat within the window asks again
    // instead of reusing them.
    if (!raw.empty() && !raw.starts_with("Error") && !raw.starts_with("Welcome to ")) {
      // Kept as the row will show it: a date's year is no number to group.
      store(keep_answer(working, raw) ? raw : format_numbers(raw, decimal_point, grouping));
    }
  }();

  std::string answer = items::trim_whitespace(raw);
  if (answer.size() >= 5 && answer.starts_with("Error")) {
    std::cout << "Calculator Error: " << answer << std::endl;
    return emit("");
  }
  // The engine's greeting is not an answer; returning without an event leaves the last one sent in
  // force.
  if (answer.size() >= 10 && lower_case(answer).starts_with("welcome to")) return;
  if (!keep_answer(working, answer)) answer = format_numbers(answer, decimal_point, grouping);
  // Has to follow format_numbers, which turns "9:05" into "9:5"; the zero is restored here.
  const std::string minutes = two_digit_minutes(answer);
  if (minutes.empty()) return emit("");
  const std::string shown = with_weekday(minutes, context.current_year());
  // Judged on the final text, weekday included, since that is what the user would see next to the
  // query.
  emit(worth_showing(query, shown, decimal_point, grouping) ? shown : "");
}

// Runs a full evaluation of a fixed sum and records what the engine said on the way. If the
// evaluation never got to the engine, for instance because the calculator is off or a cached
// answer was reused, the engine is asked directly.
std::string try_calc_engine(const CalcContext& context) {
  std::optional<std::string> answer;
  // The copy still refers to the shared counters, so this trial outdates any evaluation in
  // progress. The replaced ask_engine refers to locals and must not outlive this call.
  CalcContext trying = context;
  trying.ask_engine = [&](const std::string& question) { return *(answer = context.ask_engine(question)); };
  evaluate_calc_query(trying, "1 + 1");
  return answer ? *answer : context.ask_engine("1 + 1");
}

// The callbacks hold references to the application and the cells, and the context refers to the
// search state, so all of these must outlive the context and its copies.
CalcContext calc_context(platform::shell::AppHandle& app, application_settings::SettingsCell& settings,
                         SearchState& state, std::function<std::string(const std::string&)> ask_engine) {
  auto mark = [](const runtime::OnceCell<std::string>& cell, const char* fallback) {
    // The cell is read at each call, so the fallback applies only until the real mark has been
    // set.
    return [&cell, fallback] { return cell.get() ? *cell.get() : std::string(fallback); };
  };
  return CalcContext{
      .emit = [&app](const std::string& text) { app.emit_to("main", "soulver-result", text); },
      .ask_engine = std::move(ask_engine),
      .currency_base = calc_endpoints().currency_base,
      .decimal_point = mark(runtime::DECIMAL_POINT, "."),
      .grouping = mark(runtime::GROUPING, ","),
      .now = [] { return std::chrono::steady_clock::now(); },
      .current_year =
          [] {
            const std::time_t now = std::time(nullptr);
            tm local{};
            // localtime_r fills the caller's own tm, so evaluations on several threads do not
            // share a buffer.
            localtime_r(&now, &local);
            return local.tm_year + 1900;
          },
      .settings = settings,
      .calc = state.calc,
      .search_mod_shown = state.search_mod_shown,
      .mods = state.mods,
      .mod_output = state.mod_output,
      .evaluations = state.evaluations,
  };
}

void bind_calc_command(commands::CommandRegistry& registry, CalcContext context) {
  registry.bind<commands::args::SoulverQuery>(
      [shared = std::make_shared<const CalcContext>(std::move(context))](const commands::args::SoulverQuery& args) {
        evaluate_calc_query(*shared, args.query);
        return commands::Null{};
      });
}

}  // namespace search
