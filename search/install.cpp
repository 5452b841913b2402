/*
 * Wires search into the program's services: it creates the shared SearchState, adds three steps
 * for the phase after setup, and binds the search, calculator, history and recent-document
 * commands. The steps are only registered here; the worker starts and the download is queued when
 * the lifecycle runs that phase. clear_search_mod_output fetches the same state by its type, so
 * install_search has to run before it.
 */
#include "search/search.h"

#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "search/calc_download.h"
#include "search/calc_evaluator.h"
#include "search/calc_worker.h"
#include "search/command_history.h"
#include "search/folder_nav_search.h"
#include "search/match_snippets.h"
#include "search/recent_realm_docs.h"
#include "search/search_mods.h"
#include "search/search_state.h"
#include "search/synonym_table.h"

namespace search {

void install_search(runtime::Services& services) {
  // Built here, not on the pool: a pool task still building it when the
  // process ends would read the analyzer's word lists while they are being
  // destroyed.
  services.lifecycle.add(runtime::Phase::AfterSetup, "number words", [] { (void)synonym_table(); });
  // Callbacks below capture this by reference, so the state must stay at this address for as long
  // as the steps and commands can run.
  SearchState& state = services.state.make<SearchState>();
  services.lifecycle.add(runtime::Phase::AfterSetup, "calculator worker", [&state] { state.calc_worker.spawn(); });
  const CalcContext calc = calc_context(services.app, services.settings, state, [&state](const std::string& question) {
    return state.calc_worker.ask(question);
  });
  services.lifecycle.add(runtime::Phase::AfterSetup, "calculator engine download", [&pool = services.pool, calc] {
    // The task takes its own copy of calc because it can outlive the step that queues it; validate
    // only borrows that copy, which lives until the download call returns.
    pool.spawn([calc] { download_calc_engine({.validate = [&calc] { return try_calc_engine(calc); }}); });
  });
  bind_search_commands(services.commands, search_context(services.app, services.settings, state),
                       [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); });
  bind_calc_command(services.commands, calc);
  bind_folder_nav_search(services.commands, files::folder_nav_cells());
  bind_command_history_commands(services.commands, {},
                                [](nlohmann::json item) { items::start_usage_task(std::move(item)); });
  // The folder is looked up on each call of the loader, not when it is bound.
  services.load_search_mods.bind(
      [&state] { load_search_mods(custom_commands::program_search_mod_folder(), state.mods, state.mods_uat); });
  bind_recent_realm_docs(services.commands, {.default_realm = &realms::DEFAULT_REALM,
                                             .cells = &items::item_index_cells(),
                                             .maps = &items::realm_index_maps()});
}

void clear_search_mod_output(runtime::Services& services) {
  SearchState& state = services.state.get<SearchState>();
  clear_soulver(state.calc, state.search_mod_shown, state.mod_output);
}

}  // namespace search
