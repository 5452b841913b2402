#pragma once
// Search as other subsystems use it: the keystroke search command and the
// hooks it calls (search_command.h), the calculator state the launcher
// clears (calc_state.h) and the warm-up of the item searcher
// (item_query.h). The query word data, the calculator's worker and
// evaluator, the result rows, the match snippets and the user's search mods
// are the search's own.
#include "runtime/services.h"
#include "search/calc_state.h"
#include "search/item_query.h"
#include "search/search_command.h"

namespace search {

// Start-up: AfterSetup steps build the synonym table ("number words"), so
// its first search never waits for it, start the calculator worker and hand
// the calculator engine's download to the task pool. Binds the search commands
// (vantrel_search, clear_soulver, change_root_search_function,
// set_mode_force, soulver_query, alt_vezo_search, recent_realm_docs), the
// command history's commands and the usage task's history writer, and the
// search's match snippets.
// The search's process state (search_state.h) is made here and kept by
// `services`.
void install_search(runtime::Services& services);

// Empties the search mod's output and forgets the calculator's last answer
// (clear_soulver) of the search installed into `services`.
void clear_search_mod_output(runtime::Services& services);

}  // namespace search
