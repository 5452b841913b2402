#pragma once
// Search as other subsystems use it: the query word data (abbreviation maps,
// synonym table, phrase variants), the word split of typed queries, the
// builders of the item query and the content query, the ranked collection
// with its score tweak, the result rows, the keystroke search command and
// the calculator state it reads, the calculator engine's worker
// (ask_calc_worker) and its download, the calculator's evaluator with the
// currency conversion and the user's search mods.
#include "runtime/services.h"
#include "search/calc_download.h"
#include "search/calc_evaluator.h"
#include "search/calc_state.h"
#include "search/calc_worker.h"
#include "search/command_history.h"
#include "search/currency.h"
#include "search/folder_nav_search.h"
#include "search/content_query.h"
#include "search/item_query.h"
#include "search/match_snippets.h"
#include "search/query_words.h"
#include "search/result_rows.h"
#include "search/score_tweak.h"
#include "search/search_command.h"
#include "search/search_mods.h"
#include "search/synonym_table.h"
#include "search/word_data.h"

namespace search {

// Start-up: AfterSetup steps build the synonym table ("number words"), so
// its first search never waits for it, start the calculator worker and hand
// the calculator engine's download to the task pool. Binds the search commands
// (vantrel_search, clear_soulver, change_root_search_function,
// set_mode_force, soulver_query, alt_vezo_search, recent_realm_docs), the
// command history's commands and the usage task's history writer, and the
// search's match snippets.
void install_search(runtime::Services& services);

}  // namespace search
