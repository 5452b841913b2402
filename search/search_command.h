#pragma once
// The keystroke search: the command vantrel_search decodes the typed query,
// vantrel_search_impl answers it (special answers, the searcher of the
// active realm or the main index, the item query ranked by the score tweak,
// the rows, the special and fallback rows), and write_search_reply sends the
// exact reply text. Also the content search, the root search function and
// the forced mode.
//
// The search runs as a task on the blocking pool; every wait for a lock
// that an indexing thread may hold is still bounded (SearchLimits), so a
// keystroke's answer never lags far behind.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "items/items.h"
#include "realms/realms.h"
#include "runtime/hooks.h"
#include "search/calc_state.h"
#include "search/result_rows.h"
#include "search/rows_cache.h"
#include "sorvane-common/json.h"

namespace platform::shell {
class AppHandle;
}

namespace search {

struct SearchState;

// The argument searchQuery: an object {query, with_soulver_active} (other
// members ignored) or the array [query, with_soulver_active]; an absent or
// null with_soulver_active counts as false.
struct VantrelSearchQuery {
  std::string query;
  std::optional<bool> with_soulver_active;
};
sorvane::Result<void> read_json(sorvane::JsonReader& r, VantrelSearchQuery& out);

using SearchOutcome = sorvane::Result<SearchReply, std::string>;

// Resolves the call with the reply's text, or rejects it with the error
// text as a JSON string.
void write_search_reply(commands::CommandRequest request, SearchOutcome outcome);

// What the search calls in subsystems that bind it later.
struct SearchHooks {
  // Closes the file preview panel and clears preview_open; run on the main
  // thread.
  runtime::RequiredHook<std::function<void()>> close_file_preview{"close_file_preview"};
  // The launcher panel's flags (the window layer's): a file preview is on
  // screen, the in-app browser is open, the page asked that the launcher not
  // be reset to its root view.
  runtime::RequiredHook<std::function<bool()>> launcher_preview_open{"launcher_preview_open"};
  runtime::RequiredHook<std::function<bool()>> launcher_browser_open{"launcher_browser_open"};
  runtime::RequiredHook<std::function<bool()>> launcher_revert_blocked{"launcher_revert_blocked"};
};
SearchHooks& search_hooks();

// How long the search waits for each lock; tests shrink them.
struct SearchLimits {
  std::chrono::milliseconds settings_wait{100};
  std::chrono::milliseconds active_realm_wait{10};
  std::chrono::milliseconds realm_map_wait{50};
  std::chrono::milliseconds reader_wait{100};
};

// What one search reads; search_context() gives the program's.
struct SearchContext {
  platform::shell::AppHandle& app;
  application_settings::SettingsCell& settings;
  items::ItemIndexCells& cells;
  realms::RealmSlot& active_realm;
  items::RealmIndexMaps& realm_maps;
  CalcStateCell& calc;
  std::atomic<bool>& search_mod_shown;
  SearchModOutput& mod_output;  // emptied with the calculator state
  SearchHooks& hooks;
  // Starts the match snippets of these file paths for the lowered query,
  // off the reply path (search/match_snippets.h in the program).
  std::function<void(std::vector<std::string> paths, std::string query)> spawn_match_snippets;
  SearchLimits limits = {};
  // The rows of the latest searches, for a text typed again; shared by the
  // copies of the context.
  std::shared_ptr<RowsCache> rows_cache = std::make_shared<RowsCache>();
};
// The program's: the settings in `settings`, the search's own state in
// `state`.
SearchContext search_context(platform::shell::AppHandle& app, application_settings::SettingsCell& settings,
                             SearchState& state);

// The longest query searched; a longer one gets the empty answer.
inline constexpr size_t kMaxSearchQueryBytes = 8 * 1024;

SearchOutcome vantrel_search_impl(SearchContext& context, const VantrelSearchQuery& query, std::optional<bool> global);

// The content search of `text` (already lowered and trimmed).
SearchOutcome search_file_contents(SearchContext& context, std::string_view text, bool any_words);

// The main index's current searcher; none without a reader or when its
// lock is not had within the limit.
std::shared_ptr<const sorvane::Searcher> main_searcher(const items::ItemIndexCells& cells,
                                                       std::chrono::milliseconds wait);

// URL-like: no blank, and a web prefix or a common domain ending; never
// under 2 bytes.
bool is_url_like(std::string_view lowered_query);

// Flips anyWords and saves settings.json; {"anyWords", "message",
// "success": true}, or the error reply when the settings are busy.
nlohmann::json change_root_search_function(
    application_settings::SettingsCell& settings,
    const std::function<sorvane::Result<std::filesystem::path>()>& settings_path);

// Stores `mode` as the launcher's current mode, with its line.
void force_mode_task(const std::string& mode);

// Binds vantrel_search, clear_soulver, change_root_search_function and
// set_mode_force into `registry`.
void bind_search_commands(commands::CommandRegistry& registry, SearchContext context,
                          std::function<void(std::function<void()>)> spawn_blocking);

}  // namespace search
