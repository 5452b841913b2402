#pragma once
// Match snippets: after a search has answered, the file rows among its
// first 40 get a short plain-text snippet that starts where the query
// occurs in the file's text; all snippets of one search travel to the
// launcher page in one event, "match-snippets" (file path -> snippet).
//
// The task (on the blocking pool): wait 49 ms, so that a burst of
// keystrokes collapses into one run; find the snippets; emit. Every later
// spawn makes the earlier requests stale (the context's generation); a stale
// request stops at its next check (after the wait, at each path, before the
// emit) and emits nothing. A search that starts no request leaves the
// current one alone.
//
// Per path (on the search's work pool): by MIME type, a text file's text
// comes from disk through the context's text cache, an image's or a PDF's from the
// stored "content_preview" of its index document; any other type gives no
// member. A path whose text cannot be had or holds no counted match gets
// the empty snippet. Nothing is reported: every failure narrows the result.
//
// The event goes to window "main" only: the texts of the user's files must
// not reach other pages (the in-app browser may show outside sites).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/items.h"
#include "search/file_text_cache.h"

namespace search {

inline constexpr std::chrono::milliseconds kSnippetDelay{49};
inline constexpr std::string_view kMatchSnippetsEvent = "match-snippets";

using SnippetMap = std::map<std::string, std::string>;

// What the snippets work with; the empty functions and the null index are
// the program's. The cache and the generation are the caller's (the
// search's state): only spawn_match_snippets changes the generation (adds
// one), and a request is current while it equals the request's.
struct SnippetContext {
  items::ItemIndexCells* cells = nullptr;                                      // null: the program's item index
  FileTextCache* cache = nullptr;                                              // required
  std::atomic<std::uint64_t>* generation = nullptr;                            // required
  std::function<std::optional<std::string>(std::string_view path)> mime_type;  // files' mime_type_for_path
  FileTextCache::Reader read_text;                                             // files' extract_text_file
  std::function<void(std::chrono::milliseconds)> sleep;                        // this thread sleeps
  std::function<void(std::function<void()>)> spawn;                            // the blocking pool
  // Sends the result map; the program's sends it to window "main" and drops
  // it while APP_HANDLE is not set.
  std::function<void(const nlohmann::json& payload)> emit;
  std::chrono::milliseconds reader_wait{100};
};

// Snippets of `paths` for `query` while the request `generation` is current.
SnippetMap find_match_snippets(const SnippetContext& context, const std::vector<std::string>& paths,
                               std::string_view query, std::uint64_t generation);

// Starts a request: a new generation, then the task on `context.spawn`.
void spawn_match_snippets(const SnippetContext& context, std::vector<std::string> paths, std::string query);

}  // namespace search
