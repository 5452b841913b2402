/*
 * Serves the notes view: it lists the vault's note files, opens or writes one, or switches to an
 * unsaved scratch note. The last three share record_open_note, which changes the settings record
 * and saves settings.json, and they resolve that file's path before calling it. Failed file
 * operations come back to the page as error replies. Apple Note ids branch off early: opening
 * refuses them, and creating passes the text to a callback without touching the settings.
 */
#include "builtins/notes_vault.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "builtins/os_tasks.h"
#include "platform/walker.h"
#include "runtime/context_streams.h"
#include "runtime/error_reply.h"
#include "runtime/fatal.h"
#include "runtime/note_record.h"
#include "runtime/required.h"
#include "settings/settings.h"
#include "sorvane-common/debug_text.h"

namespace builtins {
namespace {

constexpr std::string_view kAppleNotePrefix = "x-coredata://";
constexpr std::chrono::seconds kVaultReadWait{3};

std::filesystem::path resolve_settings_file(const NotesVaultContext& context) {
  auto path = context.settings_path();
  if (!path) runtime::fatal("settings.json cannot be located: " + path.error());
  return *path;
}

// Applies `change` to the settings record under the settings write lock and
// writes settings.json while still holding it. The record keeps the change
// when the text cannot be made or written.
std::optional<nlohmann::json> record_open_note(const NotesVaultContext& context, const std::filesystem::path& file,
                                               const std::string& current, bool ephemeral) {
  // `record` keeps the lock until the function returns, so two overlapping calls write the file in
  // the same order as they change the record.
  auto record = runtime::required(context.settings, "settings").write();
  if (!record) return runtime::error_reply(application_settings::describe(record.error()));
  (*record)->currentFile = current;
  (*record)->ephemeralNoteActive = ephemeral;
  auto text = application_settings::write_settings_json(**record);
  if (!text) return runtime::error_reply("Failed to serialize settings: " + text.error());
  if (auto written = settings::write_settings_file(file, *text); !written) {
    return runtime::error_reply("Failed to write settings file: " + written.error());
  }
  // No value means success; callers pass a reply on only when there is one.
  return std::nullopt;
}

// An empty result can mean an unset vault or a read lock not gained in time; the caller treats
// both alike.
std::string vault_folder(const NotesVaultContext& context) {
  auto record = runtime::required(context.settings, "settings")
                    .read(std::chrono::duration_cast<std::chrono::milliseconds>(kVaultReadWait));
  return record ? (*record)->vault : std::string();
}

// An ignore file with bad lines is reported by the walker as an error on
// the file itself; its good lines still apply, so the listing goes on.
// Anything else (a missing vault, an unreadable folder) ends it.
bool ends_the_listing(const platform::WalkError& error) {
  // With an error code passed in, a path that does not exist gives false instead of throwing, so a
  // missing vault ends the listing.
  std::error_code ec;
  return !std::filesystem::is_regular_file(error.path, ec);
}

// A note record of one vault file, or the failure's message.
sorvane::Result<runtime::NoteRecord> note_of(const platform::WalkEntry& entry) {
  std::error_code ec;
  const auto modified = std::filesystem::last_write_time(entry.path, ec);
  if (ec) return sorvane::err("Could not get note metadata: " + ec.message());
  // The file clock's epoch differs between platforms, hence the change to system time. The cast
  // cuts toward zero: half a second before 1970 becomes 0 and passes, while 1.5 seconds before
  // becomes -1 and is refused.
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified).time_since_epoch());
  if (since_epoch.count() < 0) {
    return sorvane::err("SystemTime error: the modification time lies " + std::to_string(-since_epoch.count()) +
                        "s before the Unix epoch");
  }
  // The page sends this path back to open the note, so it is refused rather than altered; a
  // replaced byte would name another file. The title is only shown and may be lossy.
  if (!sorvane::is_valid_utf8(entry.path)) return sorvane::err("Failed to convert note path to string");
  const std::string name(entry.file_name());
  const auto dot = name.rfind('.');
  const auto seconds = static_cast<std::uint64_t>(since_epoch.count());
  // Only the last extension is cut, so "a.b.md" is titled "a.b". Both dates carry the modification
  // time.
  return runtime::NoteRecord{.title = sorvane::lossy_utf8(name.substr(0, dot)),
                             .path = entry.path,
                             .creation_date = seconds,
                             .last_modified = seconds};
}

bool is_note_file(const platform::WalkEntry& entry) {
  if (entry.type != platform::EntryType::File) return false;
  const auto name = entry.file_name();
  // The last dot decides: "plan.v2.md" is a note, but ".md" is not, since its dot is at 0 and
  // leaves no title.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto extension = name.substr(dot + 1);
  return extension == "md" || extension == "txt";
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

bool is_apple_note_id(std::string_view path) {
  return path.size() >= kAppleNotePrefix.size() && path.starts_with(kAppleNotePrefix);
}

nlohmann::json load_notes_vault(const NotesVaultContext& context) {
  const std::string vault = vault_folder(context);
  std::vector<runtime::NoteRecord> notes;
  std::optional<std::string> failure;
  platform::WalkOptions options;
  options.max_depth = kNotesVaultDepth;
  // Quit only stops the walk; `failure` tells the code after it why. One note that cannot be
  // described therefore fails the whole listing, and the notes gathered so far are dropped.
  platform::walk(vault, options, [&](platform::WalkItem&& item) {
    if (auto* error = std::get_if<platform::WalkError>(&item)) {
      if (!ends_the_listing(*error)) return platform::WalkState::Continue;
      failure = "Could not read directory entry: " + error->path + ": " + error->message;
      return platform::WalkState::Quit;
    }
    const auto& entry = std::get<platform::WalkEntry>(item);
    if (!is_note_file(entry)) return platform::WalkState::Continue;
    auto note = note_of(entry);
    if (!note) {
      failure = note.error();
      return platform::WalkState::Quit;
    }
    notes.push_back(std::move(note).value());
    return platform::WalkState::Continue;
  });
  if (failure) return runtime::error_reply(*failure);
  // Times are whole seconds, so ties are likely; the stable sort leaves tied notes in the order
  // the walk found them.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const auto& a, const auto& b) { return a.last_modified > b.last_modified; });
  return {{"success", true}, {"file_list", runtime::serialize_note_record(notes)}};
}

nlohmann::json open_note(const NotesVaultContext& context, const std::string& note_path) {
  const auto file = resolve_settings_file(context);
  if (is_apple_note_id(note_path)) return runtime::error_reply("Could not find Apple Note");

  // A folder opens as a stream that reads nothing; it is no note.
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_directory(note_path, ec)) {
    // No system call has failed here, so errno is set by hand for the log line. The stream stays
    // closed, which leads into the same error branch as a failed open.
    errno = EISDIR;
  } else {
    in.open(note_path, std::ios::binary);
  }
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty file passes this check and opens with empty text.
  if (!in.is_open() || in.bad()) {
    runtime::out_of(context) << "OPEN_NOTE_ERR_B -- " << errno_text() << std::endl;
    return runtime::error_reply("Could not open note");
  }
  // This comes before the settings change, so a note whose time cannot be set is not recorded as
  // open.
  std::filesystem::last_write_time(note_path, std::filesystem::file_time_type::clock::now(), ec);
  if (ec) {
    runtime::out_of(context) << "Failed to update file times: " << ec.message() << std::endl;
    return runtime::error_reply("Failed to open file");
  }
  if (auto failed = record_open_note(context, file, note_path, false)) return *failed;
  // The JSON library by default throws when it serializes text that is not UTF-8, so such bytes
  // must not enter the reply.
  return {{"success", true},
          {"path", note_path},
          {"fileContent", sorvane::is_valid_utf8(bytes) ? std::move(bytes) : std::string()}};
}

nlohmann::json create_note(const NotesVaultContext& context, const std::string& note_path, const std::string& content) {
  // Success here means only that the update was handed over; its outcome does not reach this
  // reply.
  if (is_apple_note_id(note_path)) {
    context.update_apple_note(note_path, content);
    return {{"success", true}};
  }
  const auto file = resolve_settings_file(context);
  // Recorded before the file is written, so the note stays the open one even when the write below
  // fails.
  if (auto failed = record_open_note(context, file, note_path, false)) return *failed;

  std::ofstream note(note_path, std::ios::binary | std::ios::trunc);
  if (note) note.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffered text, so a full disk shows up in the check below. Left to the
  // destructor, that error would go unnoticed.
  if (note) note.close();
  if (!note) {
    runtime::out_of(context) << "SAVE_NOTE_ERR -- " << errno_text() << std::endl;
    return runtime::error_reply("Failed to save file");
  }
  return {{"success", true}};
}

nlohmann::json create_ephemeral_note(const NotesVaultContext& context) {
  const auto file = resolve_settings_file(context);
  // The empty path clears the previously open file while the flag marks the scratch note as
  // active.
  if (auto failed = record_open_note(context, file, "", true)) return *failed;
  return {{"success", true}};
}

NotesVaultContext program_notes_vault_context(application_settings::SettingsCell& settings,
                                              std::function<void(std::function<void()>)> spawn) {
  // The context keeps a pointer to the settings cell, which must outlive every copy of the
  // context.
  return {.settings = &settings,
          .settings_path = settings::settings_file_path,
          .update_apple_note = [spawn = std::move(spawn)](std::string id, std::string body) {
            spawn([id = std::move(id), body = std::move(body)] { update_apple_note_task(id, body); });
          }};
}

// Each handler owns a copy of the context, and the copies share one settings cell. The work runs
// inside the handler and the reply follows it, so a slow vault holds up the calling thread.
void bind_notes_vault_commands(commands::CommandRegistry& registry, NotesVaultContext context) {
  registry.bind<commands::args::LoadNotesVault>([context](commands::CommandRequest request) {
    commands::respond_json(std::move(request), load_notes_vault(context));
  });
  registry.bind<commands::args::OpenNote>(
      [context](commands::CommandRequest request, const commands::args::OpenNote& args) {
        commands::respond_json(std::move(request), open_note(context, args.note_path));
      });
  registry.bind<commands::args::CreateNote>(
      [context](commands::CommandRequest request, const commands::args::CreateNote& args) {
        commands::respond_json(std::move(request), create_note(context, args.new_note_path, args.file_content));
      });
  registry.bind<commands::args::CreateEphemeralNote>([context](commands::CommandRequest request) {
    commands::respond_json(std::move(request), create_ephemeral_note(context));
  });
}

}  // namespace builtins
