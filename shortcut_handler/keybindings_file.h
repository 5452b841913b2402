#pragma once
// keybindings.json in the application-data folder: one JSON object from
// binding name to entry {"accel", "ambi", "displayName", "global", "id",
// "name", "style", ...}. The nine built-in bindings, "app:<bundle id>",
// "cmd:<custom command id>" and "realm:<realm id>".
//
// Written form, whoever writes it: pretty-printed with a two-space indent,
// every object's members in byte order of their keys, no final line break,
// replaced atomically (a temporary file in the same folder, flushed, renamed).
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mdb/mdb.h"
#include "shortcut_handler/keybindings_reading.h"
#include "platform/paths.h"
#include "runtime/app_handle_cell.h"
#include "sorvane-common/result.h"

namespace shortcut_handler {

inline constexpr std::string_view kKeybindingsFileName = "keybindings.json";

// The built-in bindings as a parsed object.
const nlohmann::json& default_keybindings();

// The whole file as bytes, or the system's error text.
sorvane::Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file at `path` by `text` (atomically, mode 0644).
sorvane::Result<void> write_keybindings_text(const std::filesystem::path& path, std::string_view text);

// Writes the defaults to `path`; prints "Default keybindings written
// successfully at <path>" on success.
sorvane::Result<void> write_default_keybindings(const std::filesystem::path& path, std::ostream& out);

// The realm ids of the realm database; none when the database is not open,
// or the ids cannot be read (then nothing counts as orphaned). Rows whose id
// is not text are skipped.
std::optional<std::set<std::string>> read_realm_ids(mdb::ConnectionCell& realm_db);

// What ensure_keybindings_file works with; tests give their own.
struct KeybindingsSetup {
  const runtime::AppHandleCell* handle = nullptr;  // required
  const platform::Paths* paths = &platform::paths();
  mdb::ConnectionCell* realm_db = nullptr;  // required
  std::ostream* out = nullptr;              // standard output when null
  // Keeps a copy of a file that does not parse before it is replaced; the
  // layout's routine (runtime::keep_bad_copy) when empty.
  std::function<sorvane::Result<std::filesystem::path>(const std::filesystem::path&, std::string_view)> keep_copy;
  // Tells the user that the defaults replaced the file; the toast page's
  // queue when empty.
  std::function<void(std::string)> notify;
};

// Creates keybindings.json with the defaults when it is missing, "{}", not
// JSON or JSON but not an object (such a file is first copied aside as
// runtime::keep_bad_copy does, unless it holds nothing worth keeping; without
// the copy nothing is written, and a replaced file is told once as a notice),
// adds "ambi": true to entries without it, and removes "realm:" bindings of
// realms the realm database no longer holds. Reports on `out`; never fails.
void ensure_keybindings_file(const KeybindingsSetup& setup);

}  // namespace shortcut_handler
