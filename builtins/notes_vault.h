#pragma once
// The notes vault: plain-text and Markdown notes kept as files in the folder
// the setting `vault` names, and the page commands of the notes view over
// it. The note that is open is recorded in the settings (`currentFile`,
// `ephemeralNoteActive`) and written to settings.json before each reply, so
// that the view reopens on it.
//
// A note file lies at most kNotesVaultDepth folder levels below the vault,
// has the extension "md" or "txt" (letter case counts) and is reached by the
// walker's standard rules (hidden entries and what ignore files exclude are
// skipped, links are not followed).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "sorvane-common/result.h"

namespace builtins {

inline constexpr std::size_t kNotesVaultDepth = 10;

struct NotesVaultContext {
  application_settings::SettingsCell* settings = nullptr;  // required
  // settings.json; a failure to resolve it stops the program.
  std::function<sorvane::Result<std::filesystem::path>()> settings_path;
  // Starts the update of an Apple Note's body in the background.
  std::function<void(std::string id, std::string body)> update_apple_note;
  std::ostream* out = nullptr;  // standard output when null
};

// Whether `path` names an Apple Note rather than a file ("x-coredata://…").
bool is_apple_note_id(std::string_view path);

// {"success": true, "file_list": [note records, newest first]} or the common
// error reply. Reads `vault` under the settings read lock, waiting at most
// 3 seconds (then the empty path, which fails the walk).
nlohmann::json load_notes_vault(const NotesVaultContext& context);
// {"success": true, "path", "fileContent"} (bytes that are not UTF-8 give
// ""); the note becomes the open one and moves to the top of the list.
nlohmann::json open_note(const NotesVaultContext& context, const std::string& note_path);
// Records the note as the open one, then writes its text (folders are not
// made); an Apple Note id updates that note in the background instead.
nlohmann::json create_note(const NotesVaultContext& context, const std::string& note_path, const std::string& content);
// Records the unsaved scratch note as the open one.
nlohmann::json create_ephemeral_note(const NotesVaultContext& context);

// The context of the running program: the process's settings, settings.json
// in the application-data folder and the Apple Note update started on `spawn`.
NotesVaultContext program_notes_vault_context(application_settings::SettingsCell& settings,
                                              std::function<void(std::function<void()>)> spawn);

void bind_notes_vault_commands(commands::CommandRegistry& registry, NotesVaultContext context);

}  // namespace builtins
