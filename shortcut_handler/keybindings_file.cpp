/*
 * Creates, repairs and rewrites the key bindings file so that the program finds a JSON object it
 * can load. ensure_keybindings_file takes the steps in order: it needs the application handle and
 * a path, replaces a missing, empty or damaged file by the defaults, saves a schema upgrade, and
 * last drops the bindings of realms that are gone. Failures are printed and not returned to its
 * caller. The smaller functions do the reading, writing and database query, and hand their errors
 * back for it to report.
 */
#include "shortcut_handler/keybindings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "runtime/app_data_layout.h"
#include "runtime/fatal.h"
#include "runtime/required.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace shortcut_handler {
namespace {

// Parsed by default_keybindings on its first call; text that is not valid JSON ends in
// runtime::fatal there. The member order does not matter, because the written form sorts the keys.
// Each entry's "name" repeats its key.
constexpr std::string_view kDefaultKeybindings = R"({
  "openVantrel": {"accel": "alt+space", "global": true, "displayName": "Open Vantrel", "name": "openVantrel", "style": "combo", "ambi": true, "id": 0},
  "emojiPicker": {"accel": "", "global": true, "displayName": "Emoji Picker", "name": "emojiPicker", "style": "combo", "ambi": true, "id": 1},
  "clipboardHistory": {"accel": "cmd+shift+c", "global": true, "displayName": "Clipboard History", "name": "clipboardHistory", "style": "combo", "ambi": true, "id": 2},
  "toggleClipboardHistory": {"accel": "alt+shift+p", "global": true, "displayName": "Toggle Clipboard History", "name": "toggleClipboardHistory", "style": "combo", "ambi": true, "id": 3},
  "colorPicker": {"accel": "", "global": true, "displayName": "Color Picker", "name": "colorPicker", "style": "combo", "ambi": true, "id": 4},
  "vantrelNotes": {"accel": "cmd+period", "global": true, "displayName": "Vantrel Notes", "name": "vantrelNotes", "style": "combo", "ambi": true, "id": 5},
  "audioDevices": {"accel": "", "global": true, "displayName": "Audio Devices", "name": "audioDevices", "style": "combo", "ambi": true, "id": 6},
  "instantSend": {"accel": "akimbo:cmd", "global": true, "displayName": "Instant Send", "name": "instantSend", "style": "akimbo", "ambi": true, "id": 7},
  "vantrelAI": {"accel": "", "global": true, "displayName": "Vantrel AI", "name": "vantrelAI", "style": "combo", "ambi": true, "id": 8}
})";

bool metadata_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

const json& default_keybindings() {
  // A local static: parsed once, even when several threads make the first call together, and later
  // calls return the same object.
  static const json defaults = [] {
    auto parsed = sorvane::parse_value(kDefaultKeybindings);
    if (!parsed) runtime::fatal("Default keybindings should be valid JSON");
    return std::move(parsed).value();
  }();
  return defaults;
}

sorvane::Result<std::string> read_text_file(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs the process starts; UniqueFd closes it on each
  // return path.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return sorvane::err(platform::os_error_text(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal interrupted the call before any byte was read, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sorvane::err(platform::os_error_text(errno));
    // Zero means the end of the file and is the only successful way out. An empty file gives an
    // empty string, not an error.
    if (n == 0) return text;
    // A read may fill only part of the buffer, so just n bytes count: a file of 10000 bytes can
    // come as 8192, then 1808, then 0.
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

sorvane::Result<void> write_keybindings_text(const fs::path& path, std::string_view text) {
  return platform::write_file_atomically(path, text, 0644);
}

sorvane::Result<void> write_default_keybindings(const fs::path& path, std::ostream& out) {
  // Goes through keybindings_text, so the file gets the common written form and not the layout of
  // the literal above.
  auto written = write_keybindings_text(path, keybindings_text(default_keybindings()));
  if (!written) return written;
  platform::log_stream(platform::LogLevel::Info, out)
      << "Default keybindings written successfully at " << path.string() << std::endl;
  return sorvane::ok();
}

std::optional<std::set<std::string>> read_realm_ids(mdb::ConnectionCell& realm_db) {
  auto shared = realm_db.get();
  if (!shared) return std::nullopt;
  // Held until the function returns, so the whole query runs under one lock. The statement is
  // declared after it and is therefore destroyed first, while the connection is still locked.
  auto connection = shared->lock();
  auto statement = connection->prepare("SELECT realm_id FROM Realms");
  if (!statement) return std::nullopt;
  std::set<std::string> ids;
  for (;;) {
    auto more = statement->step();
    // A read that breaks off would make every later realm look deleted.
    if (!more) return std::nullopt;
    // No further row: only now is the set complete and fit to judge which realms are gone.
    if (!*more) return ids;
    auto row = statement->row();
    if (row.column_type(0) == SQLITE_TEXT) ids.insert(row.column_text(0));
  }
}

void ensure_keybindings_file(const KeybindingsSetup& setup) {
  std::ostream& out = setup.out ? *setup.out : std::cout;
  const runtime::ResetNotify notify =
      setup.notify ? setup.notify : [](std::string text) { runtime::emit_notification(std::move(text)); };
  // Checked first, so that without a handle no path is resolved and no file is touched.
  if (runtime::app_handle(runtime::required(setup.handle, "handle")) == nullptr) {
    out << "[vantrel]: app_handle not initialized" << std::endl;
    return;
  }
  auto resolved = setup.paths->resolve(platform::Folder::AppData, kKeybindingsFileName);
  if (!resolved) {
    out << "[vantrel]: failed to resolve keybindings.json path: " << resolved.error() << std::endl;
    return;
  }
  const fs::path path = std::move(resolved).value();
  // Shared by the missing, empty and damaged cases. A failed write is printed here and goes no
  // further.
  auto write_defaults = [&] {
    if (auto written = write_default_keybindings(path, out); !written) {
      out << "[vantrel]: error writing default keybindings: " << written.error() << std::endl;
    }
  };

  // Asked before reading, to tell a missing file from one that cannot be read: the first gets the
  // defaults, the second is left as it is.
  if (!metadata_readable(path)) {
    out << "[vantrel]: keybindings.json not found. Creating file with default keybindings..." << std::endl;
    write_defaults();
    return;
  }
  auto text = read_text_file(path);
  if (!text) {
    out << "[vantrel]: failed to read keybindings.json: " << text.error() << std::endl;
    return;
  }

  KeybindingsReading reading = read_keybindings_text(*text);
  switch (reading.kind) {
    // An object without entries holds nothing to lose, so it is replaced without a copy and
    // without a notice.
    case KeybindingsReading::Kind::Empty:
      platform::log_stream(platform::LogLevel::Info, out) << "[vantrel]: keybindings.json is empty" << std::endl;
      write_defaults();
      return;
    case KeybindingsReading::Kind::Invalid:
    case KeybindingsReading::Kind::NotObject: {
      // The user's bindings are kept aside before the defaults replace them;
      // without that copy the file stays as it is. A file that is JSON but
      // not an object (the "[]" an earlier repair wrote) holds no binding the
      // program could load: left alone, every shortcut would stay off.
      const std::string what = reading.kind == KeybindingsReading::Kind::Invalid
                                   ? "invalid JSON in keybindings.json: " + reading.error
                                   : std::string("keybindings is not a JSON object");
      // Stays empty when the text is not worth keeping, such as "[]". The defaults are then
      // written without a copy, and the notice names none.
      std::optional<fs::path> kept;
      if (runtime::worth_keeping(*text)) {
        auto copy = setup.keep_copy ? setup.keep_copy(path, *text) : runtime::keep_bad_copy(path, *text);
        if (!copy) {
          out << "[vantrel]: " << what << ". Cannot keep a copy of it, left as it is: " << copy.error() << std::endl;
          // Returning before write_defaults matters: the damaged file is still the only place that
          // holds the user's bindings.
          return;
        }
        kept = std::move(*copy);
      }
      out << "[vantrel]: " << what << ". Writing default keybindings..." << std::endl;
      if (kept) out << "[vantrel]: the old keybindings.json is kept in " << kept->string() << std::endl;
      write_defaults();
      notify(runtime::reset_notice("keybindings.json could not be read, so the default shortcuts are back.", kept));
      return;
    }
    // Leaves only the switch; the steps below rely on reading.object being an object.
    case KeybindingsReading::Kind::Object: break;
  }

  json& bindings = reading.object;
  // The new fields are already in `bindings`; this only saves them. If the write fails, the realm
  // step still goes on with the upgraded object.
  if (reading.upgraded) {
    out << "[vantrel]: updating keybindings schema with new fields" << std::endl;
    if (auto written = write_keybindings_text(path, keybindings_text(bindings)); !written) {
      out << "[vantrel]: failed to write updated keybindings: " << written.error() << std::endl;
    } else {
      out << "[vantrel]: keybindings schema updated successfully" << std::endl;
    }
  }

  const auto realm_ids = read_realm_ids(runtime::required(setup.realm_db, "realm_db"));
  // No set and an empty set differ: with none the bindings stay untouched, while an empty set
  // makes every realm binding an orphan.
  if (!realm_ids) return;
  const auto orphans = orphaned_realm_keys(bindings, *realm_ids);
  // The keys were gathered beforehand, so the object is not changed while it is being walked.
  for (const auto& key : orphans) {
    bindings.erase(key);
    out << "[vantrel]: removed orphaned keybinding '" << key << "'" << std::endl;
  }
  // Without orphans there is no second write, and a file that needed no upgrade either keeps its
  // exact bytes.
  if (orphans.empty()) return;
  if (auto written = write_keybindings_text(path, keybindings_text(bindings)); !written) {
    out << "[vantrel]: failed to write reconciled keybindings: " << written.error() << std::endl;
  }
}

}  // namespace shortcut_handler
