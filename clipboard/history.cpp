/*
 * Builds the page and search statements, runs them and turns their rows into JSON. Rows are first
 * read into a vector under the connection lock and then converted, on the calling thread or in
 * stretches on a pool, with rows that cannot be shown logged and left out. A page is returned to
 * its caller, while a search sends an event and gives up once latest_search_id names another
 * search. Placeholder numbers and the parameter vector belong together, because run_with binds the
 * values by their position.
 */
#include "clipboard/history.h"

#include <mimalloc.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <utility>

#include "runtime/error_reply.h"
#include "runtime/renderer_action.h"
#include "runtime/required.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/sorvane.h"

namespace clipboard {

namespace {

constexpr std::size_t kSearchLimit = 250;
// Below this a worker spends more time being handed its rows than on them.
constexpr std::size_t kMinStretch = 128;

// One worker per core; the engine's executor keeps the row order.
const sorvane::Executor& conversion_pool() {
  // Created on the first call, which C++ makes thread-safe for a local static. The executor is
  // never deleted, so no destructor has to stop its workers while the program exits.
  static const sorvane::Executor* pool = [] {
    // hardware_concurrency() may return 0 when the number of cores is unknown.
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    auto made = sorvane::Executor::with_pool(threads, "cb_rows");
    // If the workers cannot be started, the single-thread executor takes their place, and
    // convert_clipboard_rows then converts on the calling thread.
    return new sorvane::Executor(made ? std::move(*made) : sorvane::Executor::single_thread());
  }();
  return *pool;
}

// By default nlohmann's dump() throws on a string that is not UTF-8, so one such text would spoil
// the whole reply. Only the object's direct values are looked at.
bool texts_are_utf8(const nlohmann::json& object) {
  for (const auto& value : object) {
    if (value.is_string() && !sorvane::is_valid_utf8(value.get_ref<const std::string&>())) return false;
  }
  return true;
}

// A stretch of converted rows: the objects and the lines to report.
struct Converted {
  std::vector<nlohmann::json> objects;
  std::string report;
};

// Reads the shared rows and writes only to `into`, so several workers can run it at once without a
// lock as long as each has its own Converted.
void convert_range(const std::vector<sorvane::Result<ClipboardItem>>& rows, std::size_t begin, std::size_t end,
                   const ConversionLabels& labels, Converted& into) {
  into.objects.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const auto& row = rows[i];
    if (!row) {
      into.report.append(labels.unreadable).append(row.error()).append("\n");
      continue;
    }
    nlohmann::json object = row->serialize();
    if (!texts_are_utf8(object)) {
      into.report.append(labels.unwritable).append("a text of item ").append(std::to_string(row->id));
      into.report.append(" is not valid UTF-8\n");
      continue;
    }
    into.objects.push_back(std::move(object));
  }
}

}  // namespace

// The text in `sql` must already end in a WHERE condition, since the pieces start with AND. With
// type "link", application "Notes", no domain and first_parameter 2, it appends " AND link = 1 AND
// source = ?2" and the value "Notes".
void append_history_filter(const HistoryFilter& filter, int first_parameter, std::string& sql,
                           std::vector<std::string>& parameters) {
  if (filter.type == "png") {
    sql += " AND type = 'png'";
  } else if (filter.type == "text") {
    sql += " AND (type = 'text' OR link = 1)";
  } else if (filter.type == "link") {
    sql += " AND link = 1";
  }
  // `parameters` must hold first_parameter - 1 values on entry, or the numbers and the positions
  // used for binding drift apart.
  int next = first_parameter;
  if (!filter.app_name.empty()) {
    sql += " AND source = ?" + std::to_string(next++);
    parameters.push_back(filter.app_name);
  }
  if (!filter.domain.empty()) {
    sql += " AND domain = ?" + std::to_string(next++);
    parameters.push_back(filter.domain);
  }
}

PageStatements page_statements(const HistoryFilter& filter, std::int64_t limit, std::int64_t offset) {
  PageStatements statements;
  std::string conditions;
  // The same conditions and values serve both statements, so the count covers just the rows that
  // can be paged through.
  append_history_filter(filter, 1, conditions, statements.parameters);
  // Limit and offset are integers, so writing them into the text adds nothing but digits. SQLite
  // takes a negative limit as no limit.
  statements.page = "SELECT * FROM ClipboardItems WHERE pinned = 0" + conditions + " ORDER BY uat DESC LIMIT " +
                    std::to_string(limit) + " OFFSET " + std::to_string(offset);
  statements.count = "SELECT COUNT(*) FROM ClipboardItems WHERE pinned = 0" + conditions;
  return statements;
}

SearchStatement search_statement(std::string_view query, const HistoryFilter& filter) {
  // The query goes in as typed: LIKE ignores ASCII case by itself, and a
  // lower-cased copy would miss stored capitals outside ASCII ("École").
  SearchStatement search;
  search.parameters.push_back("%" + std::string(query) + "%");
  // The parentheses matter: AND binds tighter than OR, so without them the filter conditions would
  // narrow only the last LIKE. The one value bound to ?1 serves all six comparisons.
  search.sql =
      "SELECT * FROM ClipboardItems WHERE (content LIKE ?1 OR name LIKE ?1 OR og_title LIKE ?1 OR og_desc LIKE ?1 "
      "OR ocr_text LIKE ?1 OR file_path LIKE ?1)";
  append_history_filter(filter, 2, search.sql, search.parameters);
  search.sql += " ORDER BY uat DESC LIMIT " + std::to_string(kSearchLimit);
  return search;
}

nlohmann::json convert_clipboard_rows(const std::vector<sorvane::Result<ClipboardItem>>& rows,
                                      const ConversionLabels& labels, std::ostream& err, std::size_t serial_below) {
  std::vector<Converted> parts;
  const sorvane::Executor& pool = conversion_pool();
  if (rows.size() < serial_below || pool.is_single_thread()) {
    convert_range(rows, 0, rows.size(), labels, parts.emplace_back());
  } else {
    // One stretch per core, none much shorter than kMinStretch rows.
    const std::size_t count =
        std::clamp<std::size_t>(rows.size() / kMinStretch, 1, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Each stretch ends where the next begins, so no row is lost or taken twice. With 1000 rows
    // and 8 cores, 1000 / 128 gives 7 stretches: 0 to 142, 142 to 285 and so on up to 857 to 1000.
    for (std::size_t i = 0; i < count; ++i) ranges.emplace_back(rows.size() * i / count, rows.size() * (i + 1) / count);
    auto mapped = pool.map(
        [&rows, &labels](const std::pair<std::size_t, std::size_t>& range) -> sorvane::EngineResult<Converted> {
          Converted part;
          convert_range(rows, range.first, range.second, labels, part);
          return part;
        },
        std::move(ranges));
    if (mapped) {
      parts = std::move(mapped).value();
    } else {
      // Nothing from the failed run has reached `parts` or `err`, so starting over repeats neither
      // rows nor log lines.
      convert_range(rows, 0, rows.size(), labels, parts.emplace_back());
    }
  }
  nlohmann::json array = nlohmann::json::array();
  for (Converted& part : parts) {
    // Reports are written here, on the calling thread and in row order, so lines from different
    // workers do not mix.
    err << part.report;
    for (nlohmann::json& object : part.objects) array.push_back(std::move(object));
  }
  err.flush();
  return array;
}

void release_history_memory() { mi_collect(true); }

void release_connection_memory(mdb::Connection& connection) { (void)sqlite3_db_release_memory(connection.raw()); }

namespace {

// Binds the texts as parameters 1, 2, ... and takes the first step: the
// statement's run, whose failure is the query's.
mdb::DbResult<bool> run_with(mdb::Statement& statement, const std::vector<std::string>& parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    SORVANE_TRY(statement.bind_text(static_cast<int>(i) + 1, parameters[i]));
  }
  return statement.step();
}

}  // namespace

nlohmann::json load_clipboard_history_page_impl(const ClipboardContext& context, std::int64_t limit,
                                                std::int64_t offset, const HistoryFilter& filter, bool include_count) {
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  const PageStatements statements = page_statements(filter, limit, offset);
  // Held until the function returns, so no other holder of this connection can change the table
  // between the page and its count.
  auto connection = shared->lock();

  auto page = connection->prepare(statements.page);
  if (!page) {
    err << "Failed to prepare PAGE statement: " << page.error().message << " in " << statements.page << std::endl;
    return runtime::error_reply("Failed to load clipboard page");
  }
  std::vector<sorvane::Result<ClipboardItem>> rows;
  auto first = run_with(*page, statements.parameters);
  if (!first) {
    err << "Failed to execute PAGE query: " << first.error().message << std::endl;
    return runtime::error_reply("Failed to load clipboard page B");
  }
  // Starts with the step run_with has already taken; stepping again first would skip the first
  // row. A later failure becomes the last element, is logged by the conversion, and the rows
  // before it are still returned.
  for (auto more = first;; more = page->step()) {
    if (!more) {
      rows.push_back(sorvane::err(more.error().message));
      break;
    }
    if (!*more) break;
    rows.push_back(clipboard_item_from_row(page->row()));
  }
  nlohmann::json reply = {{"entries", convert_clipboard_rows(rows, kPageRowLabels, err)}};
  if (!include_count) {
    release_history_memory();
    return reply;
  }
  // A failed count does not cost the caller the page: the number of converted entries stands in
  // for the total.
  const auto fallback = [&] {
    reply["count"] = reply["entries"].size();
    return reply;
  };
  auto count = connection->prepare(statements.count);
  if (!count) {
    err << "Failed to prepare PAGE COUNT statement: " << count.error().message << std::endl;
    return fallback();
  }
  auto counted = run_with(*count, statements.parameters);
  if (!counted || !*counted || count->row().column_type(0) != SQLITE_INTEGER) {
    err << "Failed to execute PAGE COUNT query: " << (counted ? "no count row" : counted.error().message) << std::endl;
    return fallback();
  }
  reply["count"] = count->row().column_int(0);
  release_history_memory();
  return reply;
}

void search_clipboard_history_task(const ClipboardContext& context, const std::string& query,
                                   const HistoryFilter& filter, std::uint64_t search_id) {
  // Relaxed order is enough because only the number itself is compared and no other data is
  // published through it.
  const auto current = [&latest = state_of(context).latest_search_id, search_id] {
    return latest.load(std::memory_order_relaxed) == search_id;
  };
  if (!current()) return;
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return;

  std::vector<sorvane::Result<ClipboardItem>> items;
  {
    // The block ends the lock before the conversion and the event, so other commands need not wait
    // for them.
    auto connection = shared->lock();
    // Checked again because a newer search may have come in while this one waited for the lock.
    if (!current()) {
      release_history_memory();
      return;
    }
    const SearchStatement search = search_statement(query, filter);
    auto statement = connection->prepare(search.sql);
    if (!statement) {
      err << "Failed to prepare SEARCH statement: " << statement.error().message << " in " << search.sql << std::endl;
      release_history_memory();
      return;
    }
    auto more = run_with(*statement, search.parameters);
    if (!more) {
      err << "Failed to execute SEARCH query: " << more.error().message << std::endl;
      release_history_memory();
      return;
    }
    items.reserve(kSearchLimit);
    // A failed step ends the loop, and the rows found so far are still sent.
    for (; more && *more; more = statement->step()) {
      auto item = clipboard_item_from_row(statement->row());
      if (item) {
        // Unreadable rows are logged below and not stored, so the conversion gets readable items
        // only.
        items.push_back(std::move(item));
      } else {
        err << "Error deserializing search row: " << item.error() << std::endl;
      }
    }
    if (!more) err << "Error deserializing search row: " << more.error().message << std::endl;
    release_connection_memory(*connection);
  }

  platform::shell::AppHandle* app = &runtime::required(context.app, "app");
  // The last check comes before the conversion, which an outdated search or a missing window makes
  // pointless.
  if (current() && app->window(runtime::kMainWindow)) {
    nlohmann::json data = {{"entries", convert_clipboard_rows(items, kRowLabels, err)}, {"search_id", search_id}};
    (void)runtime::emit_to_main_window(*app, "clipboard-action", {"search-results", std::move(data)});
  }
  release_history_memory();
}

}  // namespace clipboard
