#pragma once
// The page commands over the Apple Notes store (main thread, each waiting
// for its `sqlite3` child):
//   request_apple_notes_permission  true when a test query on the store
//                                   succeeds; otherwise the system's Full
//                                   Disk Access pane is asked for and the
//                                   answer is false
//   load_all_apple_notes            {"success": true, "file_list": [note
//                                   records]}, the hidden notes left out;
//                                   every failure gives an empty list
//   load_one_apple_note {noteId}    always {"success": false, "message":
//                                   "Failed to find Note in Apple Notes"}
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace items {

// The Full Disk Access pane of the system's settings.
inline constexpr std::string_view kFullDiskAccessPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

struct AppleNotesCommands {
  const mdb::ConnectionCell* main_db = nullptr;  // required
  std::string sqlite3 = "sqlite3";
  // Hands an address to the system's opener without waiting; the program's
  // opener refuses what is not on its allow-list (the pane is not).
  std::function<sorvane::Result<void>(std::string_view target)> open;
};

// The program's: the PATH's sqlite3 and the shell's opener (the install
// sets the main database).
AppleNotesCommands program_apple_notes_commands();

bool request_apple_notes_permission(const AppleNotesCommands& notes);
nlohmann::json load_all_apple_notes(const AppleNotesCommands& notes);
nlohmann::json load_one_apple_note();

void bind_apple_notes_commands(commands::CommandRegistry& registry, AppleNotesCommands notes);

}  // namespace items
