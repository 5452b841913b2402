#pragma once
// The command history: command-history.json in the application-data folder,
// one JSON array of entries, oldest first, at most 100, written pretty with
// a two-space indent and each entry's members in byte order:
//
//   createdAt  the launch time, milliseconds since the Unix epoch
//   id         max(createdAt, greatest id in the file + 1), so two launches
//              in one millisecond still get distinct ids and deleting one
//              leaves the other
//   kind, name, query
//              copies of the launched item's members (null when absent, or
//              when the item is not an object)
//   type       the item's "type" when it has one, else its "path" (a member
//              that is not a text gives ""), else ""
//
// Every rewrite (append and delete) reads, changes and replaces the whole
// file under one process-wide lock, through the atomic writer, so that no
// entry is lost when launches and deletions come close together.
//
// The page commands (main thread unless said):
//   quietly_update_command (item)  starts the usage task (usage count, then
//                                  the history) on the blocking pool; null
//   load_command_history           the array as stored; [] with a line on
//                                  standard output when it cannot be had
//   delete_command_history_item (id)
//                                  removes every entry whose integer id
//                                  equals the decimal text; {"success"}
//   update_command_history         changes nothing; a line and null
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "sorvane-common/result.h"

namespace search {

inline constexpr std::size_t kCommandHistoryLimit = 100;

// Where the file is and what time it is; the defaults are the program's.
struct CommandHistoryFile {
  std::function<sorvane::Result<std::filesystem::path>()> path;  // empty: the application-data folder's
  std::function<std::int64_t()> now_ms;                          // empty: the system clock
  std::function<void(std::string)> notify;                       // empty: the toast page's queue
};

// The entry for one launch of `item` at `created_at` with the given id.
nlohmann::json command_history_entry(const nlohmann::json& item, std::int64_t created_at, std::int64_t id);

// Appends one entry for `item`. A missing file or one that does not hold a
// JSON array starts a new history; such a file is first copied aside
// (runtime::keep_bad_copy, told once as a notice) unless it holds nothing
// worth keeping. A file that exists but cannot be read, or whose copy cannot
// be made, is left alone and the entry is dropped (the error is returned).
// Nothing is printed; the usage task drops the result.
sorvane::Result<void> append_command_history(const nlohmann::json& item, const CommandHistoryFile& file = {});

nlohmann::json load_command_history(const CommandHistoryFile& file = {});
commands::replies::DeleteCommandHistoryItemReply delete_command_history_item(std::string_view id,
                                                                             const CommandHistoryFile& file = {});

// Parses a decimal 64-bit signed integer: an optional "+" or "-", then at
// least one digit, nothing else. Failures: "cannot parse integer from
// empty string", "invalid digit found in string", "number too large to fit
// in target type", "number too small to fit in target type".
sorvane::Result<std::int64_t> parse_history_id(std::string_view text);

// Binds the four commands. `start_usage` starts the usage task of one
// launched item without waiting for it.
void bind_command_history_commands(commands::CommandRegistry& registry, CommandHistoryFile file,
                                   std::function<void(nlohmann::json item)> start_usage);

}  // namespace search
