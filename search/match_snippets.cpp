/*
 * Turns file paths and a typed query into a map from path to snippet and sends it to the page from
 * a background task. spawn_match_snippets takes a new generation number; its task sleeps, calls
 * find_match_snippets and emits, checking the generation before each of the last two steps.
 * find_match_snippets gets one searcher, builds the snippet query once and maps the paths over the
 * work pool, where Request handles a single path. The generation counter and the text cache are
 * shared between requests through pointers, so both must outlive every spawned task.
 */
#include "search/match_snippets.h"

#include <memory>
#include <thread>
#include <utility>

#include "files/files.h"
#include "runtime/app_handle_cell.h"
#include "runtime/fatal.h"
#include "runtime/renderer_action.h"
#include "runtime/task_pool.h"
#include "search/search_command.h"
#include "search/snippet_query.h"
#include "search/work_pool.h"
#include "sorvane/sorvane.h"

namespace search {

namespace {

using Text = FileTextCache::Text;
using Pair = std::optional<std::pair<std::string, std::string>>;

// The context with the program's parts in its empty members.
SnippetContext completed(SnippetContext c) {
  if (!c.cells) c.cells = &items::item_index_cells();
  if (!c.cache || !c.generation) runtime::fatal("match snippets without their cache or generation");
  if (!c.mime_type) c.mime_type = [](std::string_view path) { return files::mime_type_for_path(path); };
  if (!c.read_text) c.read_text = files::extract_text_file;
  if (!c.sleep) c.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  if (!c.spawn) c.spawn = runtime::run_on_blocking_pool;
  if (!c.emit) {
    c.emit = [](const nlohmann::json& payload) {
      if (auto* app = runtime::app_handle()) app->emit_to(runtime::kMainWindow, kMatchSnippetsEvent, payload);
    };
  }
  return c;
}

// The query and the file texts both go through this tokenizer, the one set for the content field,
// so that their terms can be compared.
sorvane::Result<sorvane::Analyzer, sorvane::EngineError> content_analyzer(const sorvane::Searcher& searcher,
                                                                          const items::SearchFields& fields) {
  return sorvane::get_field_entry_tokenizer(searcher.schema(), searcher.index().tokenizers(), fields.content);
}

// The first stored "content_preview" text of the document whose path is
// exactly `path`.
Text preview_from_index(const sorvane::Searcher& searcher, const items::SearchFields& fields, const std::string& path) {
  const sorvane::TermQuery query(sorvane::Term::from_field_text(fields.path, path), sorvane::RecordOption::Basic);
  // Asks for one hit only: if several documents had this path, just the top one would be read.
  auto hits = sorvane::search_top_docs(searcher, query, 1, 0);
  if (!hits || hits->empty()) return nullptr;
  auto doc = searcher.fetch_document(hits->front().key);
  if (!doc) return nullptr;
  for (const auto& entry : doc->entries()) {
    if (entry.field() != fields.content_preview) continue;
    const auto value = doc->read_value(entry.addr());
    const auto* text = std::get_if<std::string_view>(&value);
    // The first entry of the field decides: if its value is not a string the result is null, and
    // later entries are not tried.
    return text ? std::make_shared<const std::string>(*text) : nullptr;
  }
  return nullptr;
}

// Holds references only, so it must not outlive the locals of find_match_snippets.
struct Request {
  const SnippetContext& context;
  const SnippetQuery& query;
  const sorvane::Searcher& searcher;
  const items::SearchFields& fields;
  std::uint64_t generation;

  bool current() const { return context.generation->load() == generation; }

  // nullopt leaves the path out of the result map, while an empty string keeps it there without a
  // snippet.
  Pair snippet_for_path(const std::string& path) const {
    if (!current()) return std::nullopt;
    const auto mime = context.mime_type(path);
    if (!mime) return std::nullopt;
    Text text;
    if (mime->size() >= 4 && mime->starts_with("text")) {
      text = context.cache->text(path, context.read_text);
    } else if ((mime->size() >= 5 && mime->starts_with("image")) || (mime->size() >= 3 && mime->ends_with("pdf"))) {
      text = preview_from_index(searcher, fields, path);
    } else {
      return std::nullopt;
    }
    if (!text) return std::make_pair(path, std::string());
    // Made anew for each path, so pool tasks are not handed one common analyzer object.
    auto analyzer = content_analyzer(searcher, fields);
    if (!analyzer) return std::make_pair(path, std::string());
    const auto start = find_snippet_start(*text, query, *analyzer);
    return std::make_pair(path, start ? cut_snippet(*text, *start) : std::string());
  }
};

}  // namespace

SnippetMap find_match_snippets(const SnippetContext& given, const std::vector<std::string>& paths,
                               std::string_view query, std::uint64_t generation) {
  // A context that comes from spawn_match_snippets is already filled in, and completing it again
  // changes nothing.
  const SnippetContext context = completed(given);
  auto searcher = main_searcher(*context.cells, context.reader_wait);
  const items::SearchFields* fields = context.cells->search_fields();
  if (!searcher || !fields) return {};
  auto analyzer = content_analyzer(*searcher, *fields);
  if (!analyzer) return {};
  const auto snippet_query = build_snippet_query(query, *analyzer);
  if (!snippet_query) return {};

  const Request request{context, *snippet_query, *searcher, *fields, generation};
  auto pairs = search_work_pool().map(
      [&request](const std::string& path) -> sorvane::EngineResult<Pair> { return request.snippet_for_path(path); },
      paths);
  SnippetMap out;
  if (!pairs) return out;
  for (auto& pair : *pairs) {
    // A path given twice ends as one member, with the later result.
    if (pair) out.insert_or_assign(std::move(pair->first), std::move(pair->second));
  }
  return out;
}

void spawn_match_snippets(const SnippetContext& given, std::vector<std::string> paths, std::string query) {
  SnippetContext context = completed(given);
  // fetch_add returns the value before the addition: a counter at 7 becomes 8, and this request is
  // number 8.
  const std::uint64_t generation = context.generation->fetch_add(1) + 1;
  // Copied out first, because the call below moves the whole context, with its spawn function,
  // into the task.
  auto spawn = context.spawn;
  spawn([context = std::move(context), paths = std::move(paths), query = std::move(query), generation] {
    auto current = [&] { return context.generation->load() == generation; };
    context.sleep(kSnippetDelay);
    if (!current()) return;
    SnippetMap snippets = find_match_snippets(context, paths, query, generation);
    // A newer request may have started during the search, so the generation is checked once more.
    if (!current()) return;
    context.emit(nlohmann::json(std::move(snippets)));
  });
}

}  // namespace search
