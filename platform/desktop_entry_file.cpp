#include "platform/desktop_entry_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gobject_ptr.h"

namespace platform {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct StrvFree {
  void operator()(gchar** list) const { g_strfreev(list); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Why the whole file cannot be had into `text`; none when it was read. One
// open: the checks are made on what was opened. Non-blocking, so that a
// pipe named like an entry is refused instead of waited on.
std::optional<std::string> read_bounded(const std::filesystem::path& file, std::uintmax_t limit, std::string& text) {
  const OpenFile opened{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  const int fd = opened.fd;
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::string(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return std::string("not a regular file");
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return too_large;
  // One byte of room: a file that grew past its size is read on to the
  // limit and judged by what was read.
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (used > limit) return too_large;
      text.resize(std::min<std::uintmax_t>(text.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string(std::strerror(errno));
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > limit) return too_large;
  text.resize(used);
  return std::nullopt;
}

// The group's keys. A key that is not there is asked about first, so that
// no look-up builds an error message only to drop it.
class Keys {
 public:
  explicit Keys(GKeyFile* keys) : keys_(keys) {}

  bool has(const char* key) const { return g_key_file_has_key(keys_, kGroup, key, nullptr); }

  std::string text(const char* key) const {
    if (!has(key)) return {};
    GMemory<gchar> value(g_key_file_get_string(keys_, kGroup, key, nullptr));
    return value ? std::string(value.get()) : std::string();
  }

  bool flag(const char* key) const { return has(key) && g_key_file_get_boolean(keys_, kGroup, key, nullptr); }

  std::vector<std::string> list(const char* key) const {
    std::vector<std::string> items;
    if (!has(key)) return items;
    Strv values(g_key_file_get_string_list(keys_, kGroup, key, nullptr, nullptr));
    for (gchar** at = values.get(); at && *at; ++at) items.emplace_back(*at);
    return items;
  }

  // "Key[<locale>]" of the most exact locale that has one; empty when none.
  std::string translated_key(const char* key) const {
    // Built in place: most entries have no translation for most locales.
    char candidate[128];
    const std::size_t key_size = std::strlen(key);
    for (const gchar* const* language = g_get_language_names_with_category("LC_MESSAGES"); *language; ++language) {
      const std::size_t size = std::strlen(*language);
      if (key_size + size + 3 > sizeof candidate) continue;
      std::memcpy(candidate, key, key_size);
      candidate[key_size] = '[';
      std::memcpy(candidate + key_size + 1, *language, size);
      candidate[key_size + 1 + size] = ']';
      candidate[key_size + 2 + size] = '\0';
      if (has(candidate)) return candidate;
    }
    return {};
  }

  std::string localized_text(const char* key) const {
    const std::string translated = translated_key(key);
    return text(translated.empty() ? key : translated.c_str());
  }

  std::vector<std::string> localized_list(const char* key) const {
    const std::string translated = translated_key(key);
    if (translated.empty()) return {};
    return list(translated.c_str());
  }

 private:
  GKeyFile* keys_;
};

std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(at, start);
    const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& at : list) {
    if (at == item) return true;
  }
  return false;
}

}  // namespace

sorvane::Result<DesktopEntryFile> read_desktop_entry_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  // One buffer per thread for every file it reads: a scan reads thousands.
  thread_local std::string text;
  if (auto why = read_bounded(file, max_bytes, text)) return sorvane::err(std::move(*why));
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return sorvane::err(std::string("not UTF-8"));
  }
  KeyFile parsed(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(parsed.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    std::string why = error->message;
    g_error_free(error);
    return sorvane::err(std::move(why));
  }
  if (!g_key_file_has_group(parsed.get(), kGroup)) return sorvane::err(std::string("no [Desktop Entry] group"));
  const Keys keys(parsed.get());
  DesktopEntryFile entry;
  entry.type = keys.text("Type");
  entry.name = keys.text("Name");
  entry.localized_name = keys.localized_text("Name");
  entry.generic_name = keys.text("GenericName");
  entry.localized_generic_name = keys.localized_text("GenericName");
  entry.keywords = keys.list("Keywords");
  entry.localized_keywords = keys.localized_list("Keywords");
  entry.icon = keys.text("Icon");
  entry.exec = keys.text("Exec");
  entry.try_exec = keys.text("TryExec");
  entry.startup_wm_class = keys.text("StartupWMClass");
  entry.has_only_show_in = keys.has("OnlyShowIn");
  entry.only_show_in = keys.list("OnlyShowIn");
  entry.not_show_in = keys.list("NotShowIn");
  entry.hidden = keys.flag("Hidden");
  entry.no_display = keys.flag("NoDisplay");
  return entry;
}

std::vector<std::string> current_desktops() {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  return value ? split(value, ':') : std::vector<std::string>();
}

bool shown_on_desktops(const DesktopEntryFile& entry, const std::vector<std::string>& desktops) {
  for (const auto& desktop : desktops) {
    if (contains(entry.only_show_in, desktop)) return true;
    if (contains(entry.not_show_in, desktop)) return false;
  }
  return !entry.has_only_show_in;
}

std::optional<std::string> ProgramLookup::find(const std::string& program) {
  {
    std::lock_guard lock(mutex_);
    if (auto known = found_.find(program); known != found_.end()) return known->second;
  }
  // Looked up outside the lock: two threads asking at once get one answer.
  GMemory<gchar> path(g_find_program_in_path(program.c_str()));
  std::optional<std::string> found;
  if (path) found = std::string(path.get());
  std::lock_guard lock(mutex_);
  return found_.emplace(program, std::move(found)).first->second;
}

std::optional<std::string> exec_program(const std::string& exec) {
  gint count = 0;
  gchar** words = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &count, &words, nullptr)) return std::nullopt;
  Strv owned(words);
  if (count < 1) return std::nullopt;
  return std::string(words[0]);
}

EntryStart entry_start(const DesktopEntryFile& entry, ProgramLookup& programs) {
  if (entry.type != "Application") return EntryStart::kNotAnApplication;
  if (!entry.try_exec.empty() && !programs.find(entry.try_exec)) return EntryStart::kTryExecMissing;
  if (!entry.exec.empty()) {
    const auto program = exec_program(entry.exec);
    if (!program || !programs.find(*program)) return EntryStart::kExecMissing;
  }
  return EntryStart::kStarts;
}

}  // namespace platform
