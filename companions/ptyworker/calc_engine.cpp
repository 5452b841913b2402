#include "companions/ptyworker/calc_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include <libqalculate/qalculate.h>
#include <re2/re2.h>

#include "companions/ptyworker/word_dates.h"

namespace ptyworker {
namespace {

// Longer answers do not fit the calculator row; a number is printed in
// scientific form from this length on.
constexpr std::size_t kPlainNumberLength = 24;
constexpr std::size_t kMaxAnswerLength = 200;

EvaluationOptions evaluation_options() {
  EvaluationOptions eo = default_user_evaluation_options;
  eo.approximation = APPROXIMATION_TRY_EXACT;
  // "5 km to miles" is 3.1 mi, not "3 mi + 188 yd + ...".
  eo.mixed_units_conversion = MIXED_UNITS_CONVERSION_NONE;
  eo.auto_post_conversion = POST_CONVERSION_OPTIMAL;
  eo.parse_options.unknowns_enabled = false;
  // "sin(pi/2)" is 1: an angle without a unit is in radians.
  eo.parse_options.angle_unit = ANGLE_UNIT_RADIANS;
  return eo;
}

// `prefixes`: whether units may take a prefix the question did not write
// ("5000 m" is "5 km"). Without it a constant prints in its own units:
// "c" is "299792458 m/s", not "299.792458 km/ms".
PrintOptions print_options(int base, int min_exp, bool prefixes = true) {
  PrintOptions po;
  po.base = base;
  po.use_unit_prefixes = prefixes;
  po.min_exp = min_exp;
  po.interval_display = INTERVAL_DISPLAY_SIGNIFICANT_DIGITS;
  po.number_fraction_format = FRACTION_DECIMAL;
  po.show_ending_zeroes = false;
  po.digit_grouping = DIGIT_GROUPING_NONE;
  po.use_unicode_signs = true;             // "°C"; the minus sign is made ASCII afterwards
  po.division_sign = DIVISION_SIGN_SLASH;  // "km/h"
  po.decimalpoint_sign = CALCULATOR->getDecimalPoint();
  po.comma_sign = CALCULATOR->getComma();
  return po;
}

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether a calculated result is a value worth showing: a number, a date,
// or a quantity of units. Unknowns, unevaluated functions, vectors,
// comparisons and division by zero are not.
bool is_value(const MathStructure& m) {
  switch (m.type()) {
    case STRUCT_NUMBER: return !m.number().isUndefined() && !m.number().isInfinite();
    case STRUCT_UNIT:
    case STRUCT_DATETIME: return true;
    case STRUCT_NEGATE: return is_value(*m.getChild(1));
    case STRUCT_MULTIPLICATION:
      for (std::size_t i = 1; i <= m.size(); ++i) {
        if (!is_value(*m.getChild(i))) return false;
      }
      return m.size() > 0;
    case STRUCT_POWER: {
      const MathStructure& base = *m.base();
      const MathStructure& exponent = *m.exponent();
      if (!exponent.isNumber() || !(base.isNumber() || base.isUnit())) return false;
      return !(base.isNumber() && base.number().isZero() && exponent.number().isNegative());
    }
    default: return false;
  }
}

// "December 19, 2026", and " at 5:00 PM" when the date has a time.
std::string print_date(const QalculateDateTime& date) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const long month = date.month();
  if (month < 1 || month > 12) return {};
  std::string text =
      std::string(kMonths[month - 1]) + " " + std::to_string(date.day()) + ", " + std::to_string(date.year());
  if (date.timeIsSet()) {
    const long hour = date.hour();
    const long minute = date.minute();
    char clock[24];
    std::snprintf(clock, sizeof clock, " at %ld:%02ld %s", hour % 12 == 0 ? 12 : hour % 12, minute,
                  hour < 12 ? "AM" : "PM");
    text += clock;
  }
  return text;
}

// One line the evaluator can read: the minus sign in ASCII, no line breaks.
std::string tidy(std::string text) {
  static const re2::RE2 minus("\xE2\x88\x92");  // U+2212
  re2::RE2::GlobalReplace(&text, minus, "-");
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  text = trim(text);
  return text.size() > kMaxAnswerLength ? std::string() : text;
}

// Errors of the last calculation (the warnings are dropped with them).
bool had_errors() {
  bool errors = false;
  while (CalculatorMessage* message = CALCULATOR->message()) {
    if (message->type() == MESSAGE_ERROR) errors = true;
    CALCULATOR->nextMessage();
  }
  return errors;
}

bool has_prefixed_unit(const MathStructure& m) {
  if (m.isUnit() && m.prefix() != nullptr && !m.prefix()->value().isOne()) return true;
  for (std::size_t i = 1; i <= m.size(); ++i) {
    if (has_prefixed_unit(*m.getChild(i))) return true;
  }
  return false;
}

// Whether the question writes a unit with a prefix ("km", "GB"), in the
// calculation or in what it is converted to.
bool writes_prefixed_unit(std::string expression, const EvaluationOptions& eo) {
  std::string goal;
  CALCULATOR->separateToExpression(expression, goal, eo);
  for (const std::string* part : {&expression, &goal}) {
    if (!part->empty() && has_prefixed_unit(CALCULATOR->parse(*part, eo.parse_options))) return true;
  }
  return false;
}

int base_named(const std::string& word) {
  if (word == "decimal" || word == "dec") return 10;
  if (word == "hex" || word == "hexadecimal") return 16;
  if (word == "binary" || word == "bin") return 2;
  if (word == "octal" || word == "oct") return 8;
  return 0;
}

}  // namespace

Engine::Engine(EngineOptions options) : options_(options) {
  // The locale is not read (names stay English, as the launcher's own
  // rewrites are); only its decimal point comes through the options.
  new Calculator(true);
  if (options_.decimal_comma) CALCULATOR->useDecimalComma();
  CALCULATOR->setPrecision(10);
  CALCULATOR->setExchangeRatesWarningEnabled(false);
  CALCULATOR->loadExchangeRates();
  // Data sets (planets, elements) are left out: they are slow to load and
  // no typed calculation needs them. The units' loading reads the currencies
  // before the other units, so they are not loaded on their own (a second
  // reading of them costs the start without changing an answer).
  CALCULATOR->loadGlobalPrefixes();
  CALCULATOR->loadGlobalUnits();
  CALCULATOR->loadGlobalFunctions();
  CALCULATOR->loadGlobalVariables();
  if (MathFunction* factorial = CALCULATOR->getActiveFunction("factorial")) factorial->addName("fact");
  // "au" is the astronomical unit, as people write it, not an atto-dalton.
  if (Unit* astronomical = CALCULATOR->getActiveUnit("AU")) astronomical->addName("au");
  // A typed question never reaches outside the calculation: no programs run,
  // no files read or written, no definitions saved.
  for (const char* reaching_out : {"command", "load", "export", "save", "plot"}) {
    if (MathFunction* function = CALCULATOR->getActiveFunction(reaching_out)) function->setActive(false);
  }
  had_errors();  // loading may leave messages
}

// libqalculate's calculator lives as long as the process: its own exit-time
// clean-up does not survive a delete.
Engine::~Engine() = default;

void Engine::reload_rates() {
  CALCULATOR->loadExchangeRates();
  had_errors();
}

std::chrono::system_clock::time_point Engine::rates_time() const {
  return std::chrono::system_clock::from_time_t(CALCULATOR->getExchangeRatesTime());
}

std::string Engine::answer(std::string_view question) {
  std::string text = trim(question);
  if (text.empty()) return {};
  const std::string lower = ascii_lower(text);
  if (lower.ends_with(" as iso")) return due_date(std::string_view(text).substr(0, text.size() - 7));

  static const re2::RE2 until(R"((?i)days\s+(?:until|till|to)\s+(.+))");
  static const re2::RE2 since(R"((?i)days\s+since\s+(.+))");
  std::string date;
  if (re2::RE2::FullMatch(text, until, &date)) return days_between("today", date);
  if (re2::RE2::FullMatch(text, since, &date)) return days_between(date, "today");

  static const re2::RE2 percent_of(R"((?i)%\s*of\s)");
  re2::RE2::GlobalReplace(&text, percent_of, "% * ");

  // The conversion target: what follows the last " to " (or " in ", when it
  // names only known things: "in" is also the inch).
  static const re2::RE2 target(R"((?i)^(.+\S)\s+(to|in|as)\s+(\S.*)$)");
  std::string expression = text, word, goal;
  int base = 10;
  if (re2::RE2::FullMatch(text, target, &expression, &word, &goal)) {
    const std::string goal_lower = ascii_lower(trim(goal));
    if (const int named = base_named(goal_lower); named != 0) {
      base = named;
    } else if (ascii_lower(word) != "in" || knows_words(goal)) {
      expression += " to " + goal;
    } else {
      expression = text;
    }
  }
  if (!knows_words(expression)) return {};
  return calculate(expression, base);
}

std::string Engine::calculate(const std::string& expression, int base) {
  const EvaluationOptions eo = evaluation_options();
  CALCULATOR->startControl(static_cast<int>(options_.time_limit.count()));
  const std::string unlocalized = CALCULATOR->unlocalizeExpression(expression, eo.parse_options);
  const bool prefixes = writes_prefixed_unit(unlocalized, eo);
  MathStructure result = CALCULATOR->calculate(unlocalized, eo);
  std::string text;
  if (!CALCULATOR->aborted() && !had_errors() && is_value(result)) {
    if (result.isDateTime()) {
      text = print_date(*result.datetime());
    } else if (base != 10) {
      // Whole numbers only, with the prefix that reads back: "0xFF".
      if (result.isNumber() && result.number().isInteger() && !result.number().isNegative()) {
        MathStructure digits(result);
        const PrintOptions po = print_options(base, EXP_NONE);
        digits.format(po);
        text = digits.print(po);
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        text = (base == 16 ? "0x" : base == 8 ? "0o" : "0b") + text;
      }
    } else {
      MathStructure plain(result);
      const PrintOptions po = print_options(base, EXP_NONE, prefixes);
      plain.format(po);
      text = plain.print(po);
      if (text.size() >= kPlainNumberLength) {
        const PrintOptions scientific = print_options(base, EXP_PRECISION, prefixes);
        result.format(scientific);
        text = result.print(scientific);
      }
    }
    if (CALCULATOR->aborted()) text.clear();
  }
  CALCULATOR->stopControl();
  had_errors();
  return tidy(text);
}

std::string Engine::days_between(const std::string& from, const std::string& to) {
  if (!knows_words(from) || !knows_words(to)) return {};
  const std::string days = calculate("days(" + from + CALCULATOR->getComma() + " " + to + ")", 10);
  if (days.empty() || days.find_first_not_of("-0123456789") != std::string::npos) return {};
  return days + (days == "1" || days == "-1" ? " day" : " days");
}

std::string Engine::due_date(std::string_view phrase) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (auto due = parse_word_date(phrase, local)) return rfc3339_local(*due);

  // A written date ("2027-01-05", "today + 3 days"), with an optional time.
  std::string day = trim(phrase);
  std::optional<TimeOfDay> time;
  static const re2::RE2 at_time(R"((?i)^(.+\S)\s+at\s+(\S+(?:\s*[ap]\.?m\.?)?)$)");
  std::string day_part, time_part;
  if (re2::RE2::FullMatch(day, at_time, &day_part, &time_part)) {
    time_part.erase(std::remove(time_part.begin(), time_part.end(), ' '), time_part.end());
    if (!(time = parse_time_of_day(ascii_lower(time_part)))) return {};
    day = day_part;
  }
  QalculateDateTime date;
  if (!date.set(day)) {  // not a date as written: maybe a calculation of one
    if (!knows_words(day)) return {};
    const EvaluationOptions eo = evaluation_options();
    CALCULATOR->startControl(static_cast<int>(options_.time_limit.count()));
    MathStructure result = CALCULATOR->calculate(CALCULATOR->unlocalizeExpression(day, eo.parse_options), eo);
    const bool usable = !CALCULATOR->aborted() && !had_errors() && result.isDateTime();
    CALCULATOR->stopControl();
    if (!usable) return {};
    date = *result.datetime();
  }
  had_errors();
  std::tm due{};
  due.tm_year = static_cast<int>(date.year() - 1900);
  due.tm_mon = static_cast<int>(date.month() - 1);
  due.tm_mday = static_cast<int>(date.day());
  if (time) {
    due.tm_hour = time->hour;
    due.tm_min = time->minute;
  } else if (date.timeIsSet()) {
    due.tm_hour = static_cast<int>(date.hour());
    due.tm_min = static_cast<int>(date.minute());
  } else {
    due.tm_hour = 9;
  }
  due.tm_isdst = -1;
  return rfc3339_local(due);
}

bool Engine::knows_words(std::string_view text) const {
  // Words are runs of ASCII letters; numbers ("1e3", "0xff", "0b101") are skipped
  // whole so their letters are not taken for words.
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (c == '0' && i + 1 < text.size() && std::string_view("xXbBoO").find(text[i + 1]) != std::string_view::npos) {
        i += 2;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
        continue;
      }
      while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E') &&
          (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '-' || text[i + 1] == '+')) {
        ++i;
        if (text[i] == '-' || text[i] == '+') ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      }
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t end = i;  // "km2" is "km" squared
    while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    if (!knows_word(std::string(text.substr(i, end - i)))) return false;
    i = end;
  }
  return true;
}

bool Engine::knows_word(const std::string& word) const {
  static const char* const kSyntax[] = {"to", "in", "of", "and", "or", "not", "xor", "mod", "rem", "per"};
  const std::string lower = ascii_lower(word);
  for (const char* syntax : kSyntax) {
    if (lower == syntax) return true;
  }
  if (CALCULATOR->getActiveExpressionItem(word) != nullptr) return true;
  if (is_unit_word(word)) return true;
  // Energy and charge as they are written on devices: watt, ampere or
  // volt-ampere hours with an optional prefix ("kWh", "mAh"), which the
  // calculator reads as a product. Only these: an ordinary word must not pass
  // as a product of units ("Hat" as hartree tonnes).
  if (word.size() > 1 && word.back() == 'h') {
    const std::string per_hour = word.substr(0, word.size() - 1);
    for (const char* unit : {"W", "A", "VA"}) {
      if (per_hour == unit || (per_hour.ends_with(unit) && is_unit_word(per_hour))) return true;
    }
  }
  return false;
}

bool Engine::is_unit_word(const std::string& word) const {
  if (CALCULATOR->getActiveUnit(word) != nullptr) return true;
  // A prefixed unit: "km", "GB", "kilometres".
  for (const Prefix* prefix : CALCULATOR->prefixes) {
    for (std::size_t n = 1; n <= prefix->countNames(); ++n) {
      const std::string& name = prefix->getName(n).name;
      if (word.size() > name.size() && word.starts_with(name) &&
          CALCULATOR->getActiveUnit(word.substr(name.size())) != nullptr) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace ptyworker
