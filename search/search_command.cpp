/*
 * Answers a keystroke with result rows and binds the commands around it. A request is run on the
 * task pool, where vantrel_search_impl first settles the cases that need no index, then takes a
 * searcher snapshot, builds and ranks the query (or takes the rows from the cache), and finally
 * adds calculator, fallback, reminder and web rows around the hits. Content searches branch off
 * early into search_file_contents. The handlers share the calculator state, settings, hooks and
 * mod output through the references in SearchContext, so those objects must outlive the registry's
 * handlers. Waits on the keystroke path are mostly bounded, and a missed lock there gives a
 * simpler answer instead of an error.
 */
#include "search/search_command.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "application_settings/application_settings.h"
#include "platform/log.h"
#include "platform/shell/app_handle.h"
#include "runtime/cells.h"
#include "runtime/error_reply.h"
#include "runtime/renderer_action.h"
#include "settings/settings.h"
#include "search/command_args.h"
#include "search/item_query.h"
#include "search/match_snippets.h"
#include "search/content_query.h"
#include "search/query_words.h"
#include "search/rows_cache.h"
#include "search/score_tweak.h"
#include "search/search_state.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The settings the search copies at each call.
struct SearchSettings {
  // Tested for "prefix" and "none" only; with another text, files are neither put behind a prefix
  // nor left out.
  std::string fs_mode;
  std::string fs_prefix;
  std::string content_prefix;
  std::string dictionary_prefix;
  bool show_fallback_results = false;
  bool any_words = false;
  bool file_content_search = false;
  bool file_content_previews = false;
};

// Takes a steady clock's start, so a change of the system time cannot distort the duration.
void print_timing(SteadyClock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count();
  platform::log_stream(platform::LogLevel::Debug, std::cout) << "[M] Search took " << ns << " ns" << std::endl;
}

SearchReply reply_of(Rows rows, const char* result_type = kResultSearch) {
  return SearchReply{std::move(rows), result_type};
}

// Carries one row that stands for "nothing found", unlike the empty field's answer, which has no
// rows at all.
SearchReply empty_content_reply() { return reply_of({empty_result_row()}, kResultEmpty); }

std::string search_error_text(const sorvane::EngineError& error) { return error.display(); }

// A list made up of Should clauses passes 1 as the second argument, a mixed one 0. std::all_of is
// true for an empty list, so the separate check keeps that case at 0. The flag is worked out
// before the clauses are moved away.
std::unique_ptr<sorvane::Query> join_clauses(std::vector<Clause> clauses) {
  const bool all_should = !clauses.empty() && std::all_of(clauses.begin(), clauses.end(), [](const Clause& c) {
    return c.first == sorvane::Occur::Should;
  });
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses), all_should ? 1 : 0);
}

// The realm's searcher, or the main one ("not hydrated" when the realm's
// reader is not had).
std::shared_ptr<const sorvane::Searcher> choose_searcher(SearchContext& context, std::optional<bool> global) {
  // An unset `global` counts like false, so the active realm is consulted. If its lock is not had
  // in time, `realm` stays empty and the main searcher is used without the message; the message is
  // for a realm that is known but has no reader.
  std::optional<std::string> realm;
  if (global != true && context.active_realm.exists()) {
    if (auto slot = context.active_realm.try_get(context.limits.active_realm_wait)) realm = std::move(*slot);
  }
  if (realm) {
    if (auto reader = context.realm_maps.searchers.try_get(*realm, context.limits.realm_map_wait); reader && *reader) {
      return (*reader)->searcher();
    }
    std::cerr << "[m_search]: realm '" << *realm << "' not hydrated, using default search" << std::endl;
  }
  return main_searcher(context.cells, context.limits.reader_wait);
}

}  // namespace

sorvane::Result<void> read_json(sorvane::JsonReader& r, VantrelSearchQuery& out) {
  return sorvane::read_record(r, "VantrelSearchQuery",
                              {sorvane::required_field("query", out.query),
                               sorvane::optional_field("with_soulver_active", out.with_soulver_active)});
}

// Takes the request by value and consumes it on either path, so it is answered exactly once.
void write_search_reply(commands::CommandRequest request, SearchOutcome outcome) {
  if (!outcome) {
    std::move(request).reject(nlohmann::json(std::move(outcome).error()));
    return;
  }
  std::move(request).resolve_json_text(search_reply_text(*outcome));
}

// Allocated once and never freed, so the reference stays valid even for tasks that still run while
// the process shuts down its statics.
SearchHooks& search_hooks() {
  static auto* hooks = new SearchHooks();
  return *hooks;
}

// The initializers are positional and must follow the member order of SearchContext. The snippet
// function keeps a reference to `state` and passes on pointers to its text cache and generation
// counter, so the state must outlive each copy of the context.
SearchContext search_context(platform::shell::AppHandle& app, application_settings::SettingsCell& settings,
                             SearchState& state) {
  return SearchContext{app,
                       settings,
                       items::item_index_cells(),
                       realms::ACTIVE_REALM,
                       items::realm_index_maps(),
                       state.calc,
                       state.search_mod_shown,
                       state.mod_output,
                       search_hooks(),
                       [&state](std::vector<std::string> paths, std::string query) {
                         spawn_match_snippets({.cache = &state.file_texts, .generation = &state.snippet_generation},
                                              std::move(paths), std::move(query));
                       }};
}

// The shared lock covers only the taking of the snapshot; the returned pointer keeps the searcher
// alive after the lock is gone. Null means there is no reader yet or the lock was not had within
// `wait`, and callers must check for it.
std::shared_ptr<const sorvane::Searcher> main_searcher(const items::ItemIndexCells& cells,
                                                       std::chrono::milliseconds wait) {
  items::SearchReader* reader = cells.search_reader();
  if (!reader) return nullptr;
  // Deferred, because the plain constructor would block without a limit before try_lock_for could
  // apply one.
  std::shared_lock lock(reader->lock, std::defer_lock);
  if (!lock.try_lock_for(wait)) return nullptr;
  return reader->reader.searcher();
}

bool is_url_like(std::string_view q) {
  if (q.size() < 2 || q.find(' ') != std::string_view::npos) return false;
  for (std::string_view start : {"http://", "https://", "www.", "localhost:"}) {
    if (q.starts_with(start)) return true;
  }
  for (std::string_view end : {".com", ".net", ".dev", ".org", ".io"}) {
    if (q.ends_with(end)) return true;
  }
  return false;
}

// Unlike the item search, it waits for the reader lock without a limit and reports a missing index
// or reader as an error. One searcher serves the query, the ranking and the fetching, because a
// hit's key is a segment and document number of that snapshot.
SearchOutcome search_file_contents(SearchContext& context, std::string_view text, bool any_words) {
  const sorvane::Index* index = context.cells.item_index();
  if (!index) return sorvane::err(std::string("Search index not initialized"));
  items::SearchReader* reader = context.cells.search_reader();
  if (!reader) return sorvane::err(std::string("Search reader not initialized"));
  std::shared_ptr<const sorvane::Searcher> searcher;
  {
    std::shared_lock lock(reader->lock);
    searcher = reader->reader.searcher();
  }
  const items::SearchFields fields = items::resolve_search_fields(index->schema());
  auto query = build_content_query(*searcher, text, fields, any_words);
  if (!query) return empty_content_reply();
  // The `true` makes the tweak treat the text as a one-byte query, so the length of a file's name
  // gives it no advantage here.
  auto hits = search_with_tweak(*searcher, *query, new_item_score_state(text, true), kContentSearchLimit);
  if (!hits) return sorvane::err("Content search failed: " + search_error_text(hits.error()));
  Rows rows;
  std::vector<std::string> paths;
  for (const auto& hit : *hits) {
    auto doc = searcher->fetch_document(hit.key);
    // A document that cannot be fetched is dropped and the others are still shown. A row without a
    // usable path stays in the list but gets no snippet.
    if (!doc) continue;
    SearchRow row{document_to_item(*doc, fields), hit.value};
    if (auto path = row.item.find("path");
        path != row.item.end() && path->is_string() && !path->get_ref<const std::string&>().empty()) {
      paths.push_back(path->get<std::string>());
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return empty_content_reply();
  // `text` is a view into the caller's string, so the snippet task gets its own copy.
  context.spawn_match_snippets(std::move(paths), std::string(text));
  return reply_of(std::move(rows));
}

// The order of the early answers matters: a shown search mod wins over everything, an open preview
// is closed even for an empty query, and the content and dictionary prefixes are handled before
// the check for an open browser.
SearchOutcome vantrel_search_impl(SearchContext& context, const VantrelSearchQuery& search_query,
                                  std::optional<bool> global) {
  const auto start = SteadyClock::now();
  const std::string& query = search_query.query;

  if (context.search_mod_shown.load(std::memory_order_acquire)) {
    print_timing(start);
    return reply_of(default_fallback_rows());
  }

  if (context.hooks.launcher_preview_open.get()()) {
    // The hook is copied into the closure, which runs later on the main thread and must not depend
    // on this call's context.
    context.app.post_to_main([close = context.hooks.close_file_preview.get()] { close(); });
    if (context.app.window(runtime::kMainWindow)) {
      (void)runtime::serialize_renderer_action(context.app, "cancel-preview-from-search");
      std::cout << "[event] Canceling preview from search" << std::endl;
    }
  }

  // Nobody types 8 KiB; such a text is a paste, answered like an empty field.
  if (query.empty() || query.size() > kMaxSearchQueryBytes) return reply_of({}, kResultEmpty);

  // Copied inside a block of its own, so the settings record is released before the search. Held
  // longer, it could make change_root_search_function fail, since that one does not wait for its
  // write access.
  SearchSettings settings;
  {
    auto record = context.settings.read(context.limits.settings_wait);
    if (!record) {
      std::cerr << (record.error() == application_settings::SettingsAccessError::NotInitialized
                        ? "[m_search]: APP_SETTINGS not initialized"
                        : "[m_search]: failed to acquire settings read lock")
                << std::endl;
      return reply_of(default_fallback_rows());
    }
    const auto& s = **record;
    // Positional, four texts and then four flags; two swapped flags would still compile.
    settings = SearchSettings{
        s.fsMode,   s.fsPrefix,          s.searchTextInFilePrefix, s.dictionaryPrefix, s.showFallbackResults,
        s.anyWords, s.fileContentSearch, s.fileContentPreviews};
  }

  // The answer when there is no searcher, no field set or no row. The setting is read only for
  // this case: a short but non-empty list gets fallback rows regardless.
  const Rows none_found = settings.show_fallback_results ? default_fallback_rows() : Rows{};
  std::string lowered = lower_case(query);

  const bool prefix_mode = settings.fs_mode == "prefix";
  // The prefix is cut from `lowered` but stays in `query`. With the prefix "/", "/a" leaves "a"
  // and so becomes FilePrefixOneLetter. This test comes first, so a file prefix wins over the
  // content and dictionary prefixes.
  const bool file_prefix = prefix_mode && lowered.starts_with(settings.fs_prefix);
  if (file_prefix) {
    lowered.erase(0, settings.fs_prefix.size());
  } else {
    // An empty prefix turns its feature off (the settings page stores "" for
    // a cleared field).
    const std::string& content = settings.content_prefix;
    // With the prefix "t:", "t: tax" searches for "tax", "t: " gives the empty row, and "t:" alone
    // falls through to the checks below.
    if (!content.empty() && lowered.starts_with(content) && lowered.size() > content.size()) {
      const std::string rest = items::trim_whitespace(std::string_view(lowered).substr(content.size()));
      if (rest.empty()) return empty_content_reply();
      return search_file_contents(context, rest, settings.any_words);
    }
    const std::string& dictionary = settings.dictionary_prefix;
    if (!dictionary.empty() && lowered.starts_with(dictionary)) {
      Rows rows{dictionary_row(std::string_view(lowered).substr(dictionary.size()))};
      append_rows(rows, default_fallback_rows());
      return reply_of(std::move(rows));
    }
  }

  if (context.hooks.launcher_browser_open.get()()) return reply_of(default_fallback_rows());

  const bool files_off = settings.fs_mode == "none";
  const bool url_like = is_url_like(lowered);
  // Counts bytes, not characters: "é" takes two in UTF-8 and is searched in the full mode.
  const bool one_byte = lowered.size() == 1;
  const SearchMode mode = file_prefix ? (one_byte ? SearchMode::FilePrefixOneLetter : SearchMode::FilePrefix)
                                      : (one_byte ? SearchMode::OneLetter : SearchMode::Full);

  std::shared_ptr<const sorvane::Searcher> searcher = choose_searcher(context, global);
  if (!searcher) return reply_of(none_found);
  const items::SearchFields* fields = context.cells.search_fields();
  if (!fields) {
    std::cerr << "[m_search]: SEARCH_FIELDS not initialized" << std::endl;
    return reply_of(none_found);
  }

  const ItemQuerySettings query_settings{prefix_mode, files_off, settings.file_content_search, settings.any_words};
  // Must hold whatever build_item_query and the scorer take from this call, or a changed setting
  // would get another query's rows. The typed text is included beside the lowered one because
  // learned queries are compared as typed.
  RowsKey key{lowered, query, mode, query_settings};
  std::optional<Rows> found = context.rows_cache ? context.rows_cache->find(searcher, key) : std::nullopt;
  if (!found) {
    auto item_query = join_clauses(build_item_query(*searcher, *fields, lowered, query, mode, query_settings));
    auto hits = file_prefix
                    ? search_file_prefix(*searcher, *item_query, kItemSearchLimit)
                    : search_with_tweak(*searcher, *item_query,
                                        new_item_score_state(query, mode == SearchMode::OneLetter), kItemSearchLimit);
    if (!hits) return sorvane::err(search_error_text(hits.error()));
    found = hits_to_rows(*searcher, *hits, *fields);
    // Kept before the calculator, fallback and pinned rows are added, since those depend on live
    // state. A failed search has already returned, so no error is cached.
    if (context.rows_cache) context.rows_cache->keep(searcher, std::move(key), *found);
  }

  PinnedScan scan = collect_result_rows(std::move(*found), query);
  // The rows no longer need the index, so the snapshot is let go before the rest of the work.
  searcher.reset();
  Rows rows = std::move(scan.rows);
  if (!file_prefix) rank_destructive_builtins_below_their_peers(rows, lowered);

  // "R milk" qualifies too, as the lowered text is tested; "r" alone does not, for want of the
  // space.
  const bool quick_reminder = !file_prefix && lowered.size() >= 2 && lowered.starts_with("r ");
  // Added before the fallback step on purpose of order: with no hits the calculator row makes the
  // list non-empty, so it takes the short-list branch below. The lock is held while the row is
  // built from the last answer.
  if (search_query.with_soulver_active == true && !url_like && !quick_reminder && !scan.pinned) {
    CalcState& calc = context.calc.get_or_create();
    std::lock_guard lock(calc.mutex);
    insert_row_first(rows, calculator_row(calc.last_answer.value_or(""), query));
  }

  if (rows.empty()) {
    rows = url_like ? url_fallback_rows() : none_found;
  } else if (rows.size() <= 5) {
    append_fallback_rows(rows, url_like ? url_fallback_rows() : default_fallback_rows());
  }

  // Each insertion goes to the front, so the last one ends on top: the pinned item above the web
  // or reminder row, and that one above the calculator row.
  if (quick_reminder) {
    insert_row_first(rows, quick_reminder_row(lowered));
  } else if (url_like && !file_prefix) {
    insert_row_first(rows, web_search_row());
  }
  if (scan.pinned) insert_row_first(rows, SearchRow{std::move(*scan.pinned), 500000.0f});

  // The length is measured in bytes after a file prefix is cut: "/ab" with the prefix "/" is too
  // short.
  if (lowered.size() >= 3 && lowered.size() <= 32 && settings.file_content_search && settings.file_content_previews &&
      !files_off && !quick_reminder && scan.file_seen) {
    std::vector<std::string> paths;
    // The cap counts the rows inserted at the front as well, so 40 hits behind a calculator row
    // leave the last hit out.
    const size_t upto = std::min<size_t>(rows.size(), 40);
    for (size_t i = 0; i < upto; ++i) {
      const auto& item = rows[i].item;
      if (!item.is_object()) continue;
      auto kind = item.find("kind");
      auto path = item.find("path");
      if (kind != item.end() && *kind == "File" && path != item.end() && path->is_string()) {
        paths.push_back(path->get<std::string>());
      }
    }
    if (!paths.empty()) context.spawn_match_snippets(std::move(paths), lowered);
  }

  print_timing(start);
  return reply_of(std::move(rows));
}

// Flips the flag and returns the new state; a busy settings lock gives the error reply at once.
// The record stays held until the reply is built, so the label, the file and the reply describe
// the same value.
nlohmann::json change_root_search_function(
    application_settings::SettingsCell& settings,
    const std::function<sorvane::Result<std::filesystem::path>()>& settings_path) {
  auto record = settings.write(application_settings::SettingsCell::kNoWait);
  if (!record) return runtime::error_reply("Failed to change search function");
  auto& s = **record;
  s.anyWords = !s.anyWords;
  const std::string label = s.anyWords ? "Words" : "Phrase";
  if (auto text = application_settings::write_settings_json(s)) {
    // A failed write is reported; the record keeps the change and the next
    // save point writes it.
    auto path = settings_path();
    auto written =
        path ? settings::write_settings_file(*path, *text) : sorvane::Result<void>(sorvane::err(path.error()));
    if (!written) std::cerr << "Failed to write settings to disk: " << written.error() << std::endl;
    std::cout << "Updated root search function to " << label << std::endl;
  }
  return nlohmann::json{
      {"anyWords", s.anyWords}, {"message", "Search function changed to " + label}, {"success", true}};
}

void force_mode_task(const std::string& mode) {
  std::cout << "Forcing mode to: " << mode << std::endl;
  runtime::CURRENT_MODE.replace(mode);
}

void bind_search_commands(commands::CommandRegistry& registry, SearchContext context,
                          std::function<void(std::function<void()>)> spawn_blocking) {
  // The search runs as a task: a large index or an odd query must not hold
  // the windows still. The page applies answers in the order of its calls,
  // whatever order they arrive in.
  registry.bind<commands::args::VantrelSearch>(
      [context, spawn_blocking](commands::CommandRequest request, commands::args::VantrelSearch args) mutable {
        // The field's text changed: a calculator answer still on its way is
        // for the text before. (A global search is the realm editor's own.)
        if (!args.global.value_or(false)) context.calc.searches.fetch_add(1, std::memory_order_acq_rel);
        // std::function needs a copyable closure, and the request is handed over by move, so it
        // travels in a shared pointer. The task moves it out once.
        auto boxed = std::make_shared<commands::CommandRequest>(std::move(request));
        spawn_blocking([context, boxed, query = std::move(args.search_query), global = args.global]() mutable {
          write_search_reply(std::move(*boxed), vantrel_search_impl(context, query, global));
        });
      });
  // These are addresses of the objects that the context refers to, not of this function's
  // parameter, which is gone once binding ends. The members must therefore remain references.
  registry.bind<commands::args::ClearSoulver>(
      [calc = &context.calc, shown = &context.search_mod_shown, output = &context.mod_output] {
        clear_soulver(*calc, *shown, *output);
        return commands::Null{};
      });
  registry.bind<commands::args::ChangeRootSearchFunction>([settings =
                                                               &context.settings](commands::CommandRequest request) {
    commands::respond_json(std::move(request), change_root_search_function(*settings, settings::settings_file_path));
  });
  // The hook is asked before the task is queued. A blocked change is answered like a made one, and
  // the reply does not wait for the mode to be replaced.
  registry.bind<commands::args::SetModeForce>(
      [spawn_blocking, &hooks = context.hooks](commands::args::SetModeForce args) {
        if (!hooks.launcher_revert_blocked.get()()) {
          spawn_blocking([mode = std::move(args.mode)] { force_mode_task(mode); });
        }
        return commands::Null{};
      });
}

}  // namespace search
