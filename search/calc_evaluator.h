#pragma once
// The inline calculator's evaluator: what the launcher shows for a typed
// query in its calculator row. In order: the user's search mods, the
// calculator switch, obviously unfinished queries, the factorial rewrite,
// the 10 ms debounce, currency conversion, a few phrase rewrites, the
// calculator engine, then the answer's reformatting (numbers, minutes,
// weekdays) and the suppression of answers that only repeat the query.
//
// Evaluations overlap (one task per keystroke). Each takes a number when it
// starts and sends its event, or stores its answer, only while no later
// evaluation, and no search of the launcher's field, has started, so an old
// answer never lands under newer text.
// The debounce reuses the last answer only when it was stored for the same
// working query.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "search/calc_state.h"
#include "search/search_mods.h"

namespace platform::shell {
class AppHandle;
}

namespace search {

struct SearchState;

// Rewrites every number of `text` in the locale's form: the sign "+"
// dropped, leading zeros dropped ('0012' gives "12", '.5' "0.5"), digit
// groups of three joined by `grouping` ('-1234567.5' gives '-1,234,567.5').
std::string format_numbers(std::string_view text, std::string_view decimal_point, std::string_view grouping);

// The digits of '<digits>!' (no white space anywhere); none otherwise.
std::optional<std::string> factorial_operand(std::string_view text);

// What one evaluation reads and where it sends its answer; calc_context()
// gives the program's.
struct CalcContext {
  // Sends "soulver-result" with the text to the launcher window.
  std::function<void(const std::string&)> emit;
  // Asks the calculator engine; "" when it has no answer.
  std::function<std::string(const std::string&)> ask_engine;
  // The currency service's base address; empty: the engine converts.
  std::string currency_base;
  std::function<std::string()> decimal_point;
  std::function<std::string()> grouping;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<int()> current_year;  // local time
  // The settings in use: calcEnabled switches the calculator off, and
  // defaultConvertCurrency is the conversions' target.
  application_settings::SettingsCell& settings;
  CalcStateCell& calc;
  std::atomic<bool>& search_mod_shown;
  SearchModStore& mods;
  SearchModOutput& mod_output;
  SearchModLimits mod_limits = {};
  // Numbers the evaluations; the latest one may show its answer.
  std::atomic<std::uint64_t>& evaluations;
};

// The program's context: events to window "main" of `app`, the settings in
// `settings`, the engine through `ask_engine`, the locale marks of start-up
// ("." and "," while unset), the calculator's and the search mods' state in
// `state`.
CalcContext calc_context(platform::shell::AppHandle& app, application_settings::SettingsCell& settings,
                         SearchState& state, std::function<std::string(const std::string&)> ask_engine);

// Evaluates `query` and sends at most one "soulver-result". Never fails.
void evaluate_calc_query(const CalcContext& context, const std::string& query);

// Tries a freshly installed engine: an ordinary evaluation of "1 + 1" (its
// result is emitted like any other) and the engine's own answer to it. An
// evaluation that never reaches the engine (calculator switched off, a search
// mod on screen, an answer reused) asks it directly, so a good engine is
// never judged by the launcher's state.
std::string try_calc_engine(const CalcContext& context);

// Binds soulver_query: decodes `query` on its task, evaluates it and
// replies null.
void bind_calc_command(commands::CommandRegistry& registry, CalcContext context);

}  // namespace search
