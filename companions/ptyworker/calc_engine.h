#pragma once
// The calculator behind the launcher's calculator row: one question in, one
// line out, on libqalculate (arithmetic, functions, percentages, units,
// dates, number bases, currencies with exchange rates).
//
// Answers are in the form the launcher's evaluator reads: numbers with the
// locale's decimal point and no digit grouping (it groups them), a date as
// "December 19, 2026" (with " at 5:00 PM" when it has a time), a quantity
// with its unit's short name ("3.106855961 mi", "$21.09"). Anything the
// engine cannot make sense of (an unknown word, an error, a result that is
// not a value, a calculation over the time limit) answers "".
//
// On top of libqalculate's own language:
//   "<a> in <unit>"          a conversion, like "<a> to <unit>", when every
//                            word after "in" names something
//   "to decimal|hex|binary|octal"   a whole number in that base, written
//                            as it reads back ("0xFF", "0o377", "0b1010")
//   "<p>% of <x>"            p percent of x
//   "days until|since <date>"  whole days from today, "16 days"
//   "fact(<n>)"              the factorial (the evaluator's rewrite of "n!")
//   "<phrase> as iso"        the due date of a reminder phrase (word_dates.h,
//                            else a date libqalculate reads) as RFC 3339
//                            with the local offset; 9:00 for a bare day
//
// libqalculate keeps one process-wide calculator: one Engine per process,
// used from one thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ptyworker {

struct EngineOptions {
  // A calculation (with its printing) that runs longer answers "".
  std::chrono::milliseconds time_limit{3000};
  // The user's decimal mark is "," (else "."): answers and questions use it.
  bool decimal_comma = false;
};

class Engine {
 public:
  // Loads libqalculate's definitions and the newest exchange rates on disk
  // (the user's refreshed ones, else the rates file it ships).
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::string answer(std::string_view question);

  // Reads the exchange rates from disk again (after a refresh).
  void reload_rates();
  // When the rates in use were published.
  std::chrono::system_clock::time_point rates_time() const;

 private:
  std::string calculate(const std::string& expression, int base);
  std::string days_between(const std::string& from, const std::string& to);
  std::string due_date(std::string_view phrase);
  bool knows_words(std::string_view text) const;
  bool knows_word(const std::string& word) const;
  bool is_unit_word(const std::string& word) const;

  EngineOptions options_;
};

}  // namespace ptyworker
