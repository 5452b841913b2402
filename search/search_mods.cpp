/*
 * Compiles the stored search mods, picks the one that answers a typed query and runs its command
 * through sh. Loading replaces the store's list and uat together under the write lock. Finding
 * copies the command and the captured groups out under the read lock, so running needs neither the
 * store nor its lock.
 */
#include "search/search_mods.h"

#include <algorithm>
#include <iostream>

#include "items/items.h"
#include "platform/process.h"
#include "sorvane-common/debug_text.h"

namespace search {

void load_search_mods(const custom_commands::SearchModFolder& folder, SearchModStore& store,
                      std::atomic<std::uint64_t>& uat) {
  // The read lock covers just this reading of uat. It must be gone before the write lock is tried
  // below, as one thread may not hold both; the patterns compile with no lock held.
  auto load = custom_commands::search_mods_to_load(folder, [&] {
    std::shared_lock lock(store.lock);
    return uat.load();
  });
  if (!load) return;
  std::vector<LoadedSearchMod> mods;
  mods.reserve(load->mods.size());
  for (auto& mod : load->mods) {
    std::shared_ptr<const re2::RE2> expression;
    // RE2 matches an empty pattern everywhere, so such a mod gets no expression and
    // find_search_mod passes over it.
    if (!mod.pattern.empty()) {
      re2::RE2::Options options;
      options.set_log_errors(false);
      auto compiled = std::make_shared<const re2::RE2>(mod.pattern, options);
      if (compiled->ok()) {
        expression = std::move(compiled);
      } else {
        std::cout << "SearchMod '" << mod.name << "' has invalid regex: " << compiled->error() << std::endl;
      }
    }
    mods.push_back({std::move(mod), std::move(expression)});
  }
  std::unique_lock lock(store.lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  store.mods = std::move(mods);
  uat.store(load->uat);
}

std::optional<SearchModRun> find_search_mod(SearchModStore& store, std::string_view trimmed_query) {
  if (trimmed_query.size() < 2) return std::nullopt;
  std::shared_lock lock(store.lock);
  for (const LoadedSearchMod& loaded : store.mods) {
    const re2::RE2* expression = loaded.expression.get();
    if (!loaded.mod.enabled || loaded.mod.command.empty() || !expression || !expression->ok()) continue;
    // With 12 groups this gives 9 and `found` gets 10 slots; slot 0 is the whole match, which the
    // loop below leaves out.
    const int groups = std::min(expression->NumberOfCapturingGroups(), 9);
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups) + 1);
    if (!expression->Match(re2::StringPiece(trimmed_query.data(), trimmed_query.size()), 0, trimmed_query.size(),
                           re2::RE2::UNANCHORED, found.data(), groups + 1)) {
      continue;
    }
    SearchModRun run{loaded.mod.command, {}};
    // A group that took no part is empty, as "$n" of a missing parameter.
    for (std::size_t n = 1; n < found.size(); ++n) {
      // For (a)|(b) on "xb" the arguments are "" and "b", so $2 keeps its place.
      run.arguments.emplace_back(found[n].data() ? std::string(found[n]) : std::string());
    }
    return run;
  }
  return std::nullopt;
}

std::string search_mod_shell_text(std::string_view command) {
  std::string text = items::trim_whitespace(command);
  // The size test keeps text[5] in range; a bare "sh -c" stays as it is.
  if (text.size() > 5 && text.starts_with("sh -c") && (text[5] == ' ' || text[5] == '\t')) {
    text = items::trim_whitespace(std::string_view(text).substr(5));
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
      text = text.substr(1, text.size() - 2);
    }
  }
  return text;
}

std::optional<std::string> run_search_mod(const SearchModRun& run, const SearchModLimits& limits) {
  // The last "sh" becomes $0, which makes the first group $1.
  platform::Command command{.program = "sh", .args = {"-c", search_mod_shell_text(run.command), "sh"}};
  command.args.insert(command.args.end(), run.arguments.begin(), run.arguments.end());
  auto result = platform::run_program(command, {.time_limit = limits.time_limit, .output_limit = limits.output_limit});
  if (!result.ok() || result->timed_out || result->over_limit || !result->status.success()) return std::nullopt;
  if (!sorvane::is_valid_utf8(result->out)) return std::nullopt;
  std::string output = items::trim_whitespace(result->out);
  if (output.empty()) return std::nullopt;
  return output;
}

}  // namespace search
