#pragma once
// The user's search mods as the calculator runs them: the loaded list behind
// its read-write lock (filled by the search-mod loader), the output of the
// mod on screen, and running one mod for a typed query.
//
// A mod's command is shell text. The query's capture groups reach it as
// positional parameters, never pasted into the text: 'say (.*)' with
// `sh -c 'echo $1'` runs sh -c 'echo $1' sh <group 1> ... <group 9>, so a
// typed query is only ever data.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "custom_commands/custom_commands.h"

namespace search {

// One stored mod (its files belong to the custom commands' store).
using SearchMod = custom_commands::SearchMod;

// A mod with its compiled pattern (none when the pattern is empty or does
// not compile).
struct LoadedSearchMod {
  SearchMod mod;
  std::shared_ptr<const re2::RE2> expression;
};

// The loaded mods in their configured order. The loader replaces `mods`
// under the write lock; the calculator reads them under the read lock.
struct SearchModStore {
  std::shared_timed_mutex lock;
  std::vector<LoadedSearchMod> mods;
};

// Loads the mods into `store` when their files changed since the last load
// (custom_commands::search_mods_to_load), compiling each non-empty pattern.
// `uat` is the manifest uat of the order the loaded list was built from (0
// before the first load). A pattern that does not compile prints
// "SearchMod '<name>' has invalid regex: <error>" on standard output and
// leaves its mod without an expression. Never waits for the write lock: while a search reads, the new
// list is dropped and `uat` left alone, so the next load tries again.
void load_search_mods(const custom_commands::SearchModFolder& folder, SearchModStore& store,
                      std::atomic<std::uint64_t>& uat);

// The output of the search mod the calculator row shows, behind its mutex;
// emptied with the calculator state (clear_soulver).
struct SearchModOutput {
  std::mutex mutex;
  std::optional<std::string> text;
};

// The mod chosen for a query and what its command receives.
struct SearchModRun {
  std::string command;                 // the mod's command text
  std::vector<std::string> arguments;  // groups 1..9 ("" for one that took no part)
};

// The first enabled mod with a command and a compiled pattern that finds a
// match anywhere in `trimmed_query`, under the store's read lock (released
// on return); none for a query under 2 bytes or without a match.
std::optional<SearchModRun> find_search_mod(SearchModStore& store, std::string_view trimmed_query);

// The shell text of a command: trimmed; a leading "sh -c" and a blank or a
// tab dropped, then trimmed again and one matching pair of outer quotes
// removed (so sh -c 'echo "a b"' keeps its inner quotes).
std::string search_mod_shell_text(std::string_view command);

struct SearchModLimits {
  std::chrono::milliseconds time_limit{5000};
  std::size_t output_limit = 1u << 20;  // 1 MiB
};

// Runs the mod: "sh" "-c" <shell text> "sh" <groups>, standard error to
// nowhere. The trimmed output when sh exits with status 0 within the time
// limit, printing valid UTF-8 within the output limit that is not all white
// space; none otherwise (also when sh cannot start). On the time limit or
// the output limit the whole process group is killed.
std::optional<std::string> run_search_mod(const SearchModRun& run, const SearchModLimits& limits = {});

}  // namespace search
