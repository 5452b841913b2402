/*
 * Answers the page's note commands by joining the store reader with the hidden ids and shaping the
 * result as JSON. A load collects the hidden ids, runs the query, drops the hidden rows and
 * serializes the rest; a failed step just leaves the list empty. The permission check runs its own
 * small query and falls back to the opener.
 */
#include "items/apple_notes_commands.h"

#include <algorithm>
#include <cstdlib>

#include "items/apple_notes.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell/plugins/opener.h"
#include "runtime/note_record.h"
#include "runtime/required.h"

namespace items {
namespace {

// Negative times are raised to 0 first; cast directly, -1 would become 18446744073709551615.
std::uint64_t seconds_of(std::string_view column) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, note_time(column)));
}

}  // namespace

AppleNotesCommands program_apple_notes_commands() {
  return {.open = [](std::string_view target) { return platform::shell::plugins::open_with_system(target); }};
}

bool request_apple_notes_permission(const AppleNotesCommands& notes) {
  if (const char* home = std::getenv("HOME")) {
    // The query names sqlite_master so that sqlite3 has to read the file. The exit status decides,
    // not the rows, so a store without notes passes too.
    auto run = platform::run_program(
        {.program = notes.sqlite3,
         .args = {"-readonly", notes_store_path(home).string(), "SELECT 1 FROM sqlite_master LIMIT 1;"}});
    if (run && run->status.success()) return true;
  }
  (void)notes.open(kFullDiskAccessPane);
  return false;
}

nlohmann::json load_all_apple_notes(const AppleNotesCommands& notes) {
  std::vector<runtime::NoteRecord> records;
  if (auto home = platform::paths().home_dir()) {
    // The ids are copied out and the database lock is released before the child process starts, so
    // a slow query does not hold up other users of the connection.
    const auto hidden = load_hidden_alt_ids(runtime::required(notes.main_db, "main_db"));
    if (auto output = run_notes_query(notes_store_path(*home), notes.sqlite3)) {
      for (auto& row : parse_note_rows(*output)) {
        if (hidden.contains(row.id)) continue;
        // An empty snippet becomes a null preview, and an empty time column becomes 0.
        records.push_back({.id = std::move(row.id),
                           .title = std::move(row.title),
                           .folder_name = std::move(row.folder),
                           .preview = row.snippet.empty() ? std::nullopt : std::optional(std::move(row.snippet)),
                           .creation_date = seconds_of(row.created),
                           .last_modified = seconds_of(row.modified)});
      }
    }
  }
  return {{"success", true}, {"file_list", runtime::serialize_note_record(records)}};
}

nlohmann::json load_one_apple_note() { return {{"success", false}, {"message", "Failed to find Note in Apple Notes"}}; }

// The handlers keep their own copies of notes, but main_db in them is a bare pointer: the cell
// must outlive the registry's use of them.
void bind_apple_notes_commands(commands::CommandRegistry& registry, AppleNotesCommands notes) {
  registry.bind<commands::args::RequestAppleNotesPermission>([notes](commands::CommandRequest request) {
    commands::respond_json(std::move(request), nlohmann::json(request_apple_notes_permission(notes)));
  });
  registry.bind<commands::args::LoadAllAppleNotes>([notes](commands::CommandRequest request) {
    commands::respond_json(std::move(request), load_all_apple_notes(notes));
  });
  // The id is required, though nothing looks it up.
  registry.bind<commands::args::LoadOneAppleNote>(
      [](commands::CommandRequest request, const commands::args::LoadOneAppleNote&) {
        commands::respond_json(std::move(request), load_one_apple_note());
      });
}

}  // namespace items
