#pragma once
// Usage counting after a launch: the launched item's document gets its
// `usage` raised by one and remembers the query that was typed when it was
// chosen; a superlink's database row counts the launch too. Afterwards the
// item goes to the command history.
//
//   count_item_usage    one launch of one item; prints its failures and
//                       always ends quietly
//   reload_item_reader  the item index's reader, or a realm's reader
//   start_usage_task    count_item_usage, then append_command_history, on
//                       the task pool
//
// Paths by the item's kind:
//   Application, File, dir, Contact, Command, Bookmark
//       the stored document is looked up with the target index's own
//       reader and rewritten in one step under that index's writer
//       (INDEX_WRITER, or a writer made for the realm's index), so two
//       launches of one item count twice. A File's text is extracted
//       before any lock is taken.
//   Superlink    superlink_usage_to_doc, then the Superlinks row
//   Shortcut     the document rebuilt from the item itself
//   N/A, ERR (or no kind)  one line on standard output
//   anything else          nothing
//
// Lock order: MAIN_DB, the index's writer, its reader (SEARCH_READER shared
// for the look-up, exclusively for the reload, which gives up after
// `reload_wait`). The writer is waited for without a limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/item_index_cells.h"
#include "items/realm_index_maps.h"
#include "mdb/mdb.h"
#include "runtime/hooks.h"
#include "runtime/task_pool.h"
#include "sorvane-common/result.h"

namespace items {

// What a File's content is re-read with. Each answers the text, or a
// reason: one that begins with "skip:" means the file is left out by design
// (no text, nothing printed); any other reason is an error, printed as
// "[index] <path> -> <reason>". An empty member extracts nothing.
struct UsageExtractors {
  using Extract = std::function<sorvane::Result<std::string>(const std::string& path)>;
  Extract text;
  Extract pdf;
  Extract image;
};

// The program's extractors: the file index's (bound by the program's wiring).
runtime::RequiredHook<UsageExtractors>& usage_extractors();

// What a count works with; the defaults are the program's handles, the
// main database (a superlink's count) is required.
struct UsageContext {
  ItemIndexCells* cells = &item_index_cells();
  RealmIndexMaps* realm_maps = &realm_index_maps();
  mdb::ConnectionCell* main_db = nullptr;
  UsageExtractors extractors;
  // Milliseconds since the Unix epoch; empty: the system clock.
  std::function<std::int64_t()> now_ms;
  // How long a reload waits for its reader's lock before it is skipped.
  std::chrono::milliseconds reload_wait{100};
};

// The program's context, its extractors through usage_extractors().
UsageContext program_usage_context();

// Counts one launch of `item` (a search row's item as the page holds it).
// Failures print "[usage] Failed to update <kind> usage: <error>" on
// standard error and leave the index and the database as they were before
// the failing step.
void count_item_usage(const nlohmann::json& item, const UsageContext& context = program_usage_context());

// Reloads the item index's reader (no realm) or the realm's reader in
// REALM_SEARCHERS under its lock, tried for `context.reload_wait`; a busy
// lock skips the reload and a failed one is dropped.
void reload_item_reader(std::optional<std::string_view> realm_id, const UsageContext& context);

// The command history's writer: appends the launched item.
using AppendCommandHistory = std::function<void(const nlohmann::json& item)>;

// The program's command history writer: the search's (bound by the program's
// wiring).
runtime::RequiredHook<AppendCommandHistory>& append_command_history();

// Queues one task on `pool` that takes its own copy of the item and runs
// count_item_usage, then the history hook; both outcomes are dropped.
void start_usage_task(runtime::TaskPool& pool, nlohmann::json item, UsageContext context,
                      const runtime::RequiredHook<AppendCommandHistory>& history);
// The same on the program's blocking pool, context and hook.
void start_usage_task(nlohmann::json item);

}  // namespace items
