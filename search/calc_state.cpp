/*
 * Creates the calculator's shared state once per cell, even when threads race for it, and clears
 * the stored answer together with the search mod's output.
 */
#include "search/calc_state.h"

namespace search {

CalcState& CalcStateCell::get_or_create() {
  if (CalcState* state = get()) return *state;
  std::lock_guard lock(create_mutex_);
  // Another thread may have created it between the first check and the lock.
  if (CalcState* state = get()) return *state;
  owned_ = std::make_unique<CalcState>();
  state_.store(owned_.get(), std::memory_order_release);
  return *owned_;
}

void clear_soulver(CalcStateCell& cell, std::atomic<bool>& search_mod_shown, SearchModOutput& mod_output) {
  {
    std::lock_guard lock(mod_output.mutex);
    mod_output.text.reset();
    search_mod_shown.store(false, std::memory_order_release);
  }
  CalcState* state = cell.get();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->last_answer.reset();
  state->answered_query.clear();
  search_mod_shown.store(false, std::memory_order_release);
}

}  // namespace search
