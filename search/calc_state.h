#pragma once
// The calculator's state that the search reads: the last answer behind its
// lock (the calculator row shows it) and whether a search mod's output is on
// screen (the search then answers with its fallback rows). The calculator
// writes both; clear_soulver and the launcher resets forget them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "search/search_mods.h"

namespace search {

struct CalcState {
  std::mutex mutex;
  std::optional<std::string> last_answer;
  // The working query last_answer answers (the debounce reuses it only for
  // that query).
  std::string answered_query;
  // The start of the last full evaluation; made 5 s in the past.
  std::chrono::steady_clock::time_point last_evaluated = std::chrono::steady_clock::now() - std::chrono::seconds(5);
};

// The calculator's state, created on first use and kept as long as
// the cell. Readers load the pointer without a lock; the cell owns the state.
class CalcStateCell {
 public:
  // The state, or null before its first use.
  CalcState* get() const { return state_.load(std::memory_order_acquire); }
  // The state, created when it does not exist yet.
  CalcState& get_or_create();

  // Counts the searches of the launcher's field. The page asks the
  // calculator after each search, and its answer comes as an event that
  // does not say which text it answers: an evaluation that started before
  // the latest search answers text the field no longer holds, and sends
  // nothing.
  std::atomic<std::uint64_t> searches{0};

 private:
  std::mutex create_mutex_;
  std::unique_ptr<CalcState> owned_;  // set once, under create_mutex_
  std::atomic<CalcState*> state_{nullptr};
};

// Forgets the last answer and clears the search-mod flag, under the
// state's lock, when the state exists; empties the search mod's output and
// clears the flag under the output's mutex.
void clear_soulver(CalcStateCell& cell, std::atomic<bool>& search_mod_shown, SearchModOutput& mod_output);

}  // namespace search
