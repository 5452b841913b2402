#pragma once
// The clipboard history as the launcher's history view reads and edits it:
//
//   get_clipboard_history_last_updated_time   uat of the newest row, 0 when none
//   load_clipboard_history {limit, offset}    the first screen: {"ca", "count",
//                                             "entries", "pinned"}
//   load_clipboard_history_page {limit, offset, filterType, appName, domain,
//                                includeCount}  {"entries"[, "count"]}
//   search_clipboard_history {query, filterType, appName, domain, searchId}
//                                             null at once; the rows follow as
//                                             "clipboard-action" to window "main"
//   clear_clipboard_history, edit_clipboard_item_text {item, updatedText},
//   rename_clipboard_item {itemId, newName}, delete_clipboard_item {item}
//                                             {"success": true} or error_reply
//   filter_clipboard_history_by_type {filterType}, ..._by_application
//   {appName}, ..._by_domain {domain}         {"entries", "success"}
//   load_clipboard_history_source_list        the sources, newest first
//
// Statements are made of fixed pieces only; what the user typed travels as
// bound parameters. Every command holds the history's connection lock for
// its statements; the rows become JSON objects (in row order) on a pool of
// one worker per core, or on the calling thread for short lists.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clipboard/clipboard_commands.h"

namespace clipboard {

// The narrowing a page or a search shares: a type ("png", "text" or "link";
// anything else narrows nothing), the source application and the web domain
// (empty: not narrowed).
struct HistoryFilter {
  std::string type;
  std::string app_name;
  std::string domain;
};

// Appends the filter's conditions to `sql`, numbering its parameters from
// `first_parameter` on, and appends their values to `parameters`.
void append_history_filter(const HistoryFilter& filter, int first_parameter, std::string& sql,
                           std::vector<std::string>& parameters);

// The two statements of a page, as they are prepared.
struct PageStatements {
  std::string page;
  std::string count;
  std::vector<std::string> parameters;
};
PageStatements page_statements(const HistoryFilter& filter, std::int64_t limit, std::int64_t offset);

// The search statement; its parameter 1 is the pattern "%<query>%".
struct SearchStatement {
  std::string sql;
  std::vector<std::string> parameters;
};
SearchStatement search_statement(std::string_view query, const HistoryFilter& filter);

// What a conversion writes to standard error for a row it leaves out.
struct ConversionLabels {
  std::string_view unreadable;  // followed by the reader's error
  std::string_view unwritable;  // followed by the writer's error
};
inline constexpr ConversionLabels kRowLabels{"Error deserializing row: ", "Error serializing item to JSON: "};
inline constexpr ConversionLabels kPageRowLabels{"Error deserializing page row: ",
                                                 "Error serializing page item to JSON: "};

// Below this many rows the conversion runs on the calling thread: handing
// out the work costs more than it saves (the history benchmark's conversion
// runs). Every bounded list (a page, the pinned rows, a search's 250) is
// below it; only the unbounded filters and "every row" pages reach the pool.
inline constexpr std::size_t kSerialConversionBelow = 512;

// The rows as a JSON array in row order; unreadable rows, and items whose
// texts are not UTF-8, are reported to `err` and left out. Lists shorter
// than `serial_below` are converted on the calling thread.
nlohmann::json convert_clipboard_rows(const std::vector<sorvane::Result<ClipboardItem>>& rows,
                                      const ConversionLabels& labels, std::ostream& err,
                                      std::size_t serial_below = kSerialConversionBelow);

// The body of load_clipboard_history_page: the page reply, or error_reply.
nlohmann::json load_clipboard_history_page_impl(const ClipboardContext& context, std::int64_t limit,
                                                std::int64_t offset, const HistoryFilter& filter, bool include_count);

// The search that search_clipboard_history starts on the task pool; its only
// effect is the "clipboard-action" event.
void search_clipboard_history_task(const ClipboardContext& context, const std::string& query,
                                   const HistoryFilter& filter, std::uint64_t search_id);

// The allocator gives its free memory back to the system; the connection
// (its lock held) its spare cache.
void release_history_memory();
void release_connection_memory(mdb::Connection& connection);

// Binds the twelve history commands.
void bind_history_commands(commands::CommandRegistry& registry, const ClipboardContext& context);

}  // namespace clipboard
