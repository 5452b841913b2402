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
std::optional<std::string> read_bounded(int folder, const char* file, std::uintmax_t limit, std::string& text) {
  const OpenFile opened{::openat(folder, file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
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

// White space as key files know it: a vertical tab is none.
bool ascii_space(char c) { return g_ascii_isspace(c); }

bool ascii_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A locale suffix's character: a letter or digit (of any script), '-', '_',
// '.' or '@'. `at` points into valid UTF-8; `size` is how many bytes it takes.
bool locale_char(std::string_view text, std::size_t at, std::size_t& size) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    size = 1;
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == '@';
  }
  const char* start = text.data() + at;
  size = static_cast<std::size_t>(g_utf8_next_char(start) - start);
  return g_unichar_isalnum(g_utf8_get_char(start));
}

// Whether `key` may name a key: not empty, no '=' '[' ']' in its name, no
// space at either end, optionally one "[locale]" at its end.
bool key_name(std::string_view key) {
  std::size_t q = 0;
  while (q < key.size() && key[q] != '=' && key[q] != '[' && key[q] != ']') ++q;
  if (q == 0 || key.front() == ' ' || key[q - 1] == ' ') return false;
  if (q < key.size() && key[q] == '[') {
    ++q;
    std::size_t size = 0;
    while (q < key.size() && locale_char(key, q, size)) q += size;
    if (q == key.size() || key[q] != ']') return false;
    ++q;
  }
  return q == key.size();
}

// The keys this reader takes from the [Desktop Entry] group.
enum Field : int {
  kType,
  kName,
  kGenericName,
  kKeywords,
  kIcon,
  kExec,
  kTryExec,
  kStartupWMClass,
  kOnlyShowIn,
  kNotShowIn,
  kHidden,
  kNoDisplay,
  kFieldCount
};
constexpr std::string_view kFieldNames[kFieldCount] = {"Type",       "Name",      "GenericName", "Keywords",
                                                       "Icon",       "Exec",      "TryExec",     "StartupWMClass",
                                                       "OnlyShowIn", "NotShowIn", "Hidden",      "NoDisplay"};
// The fields read in the user's locale too.
constexpr Field kTranslated[] = {kName, kGenericName, kKeywords};
constexpr std::size_t kMaxLanguages = 16;

int field_of(std::string_view key) {
  for (int f = 0; f < kFieldCount; ++f) {
    if (kFieldNames[f] == key) return f;
  }
  return -1;
}

int translated_slot(Field field) {
  for (int t = 0; t < 3; ++t) {
    if (kTranslated[t] == field) return t;
  }
  return -1;
}

// The raw values of the [Desktop Entry] keys this reader uses, each the last
// one written (a later line of a key replaces an earlier one, also across
// two groups of that name); for Name, GenericName and Keywords also the
// value of each of the user's languages. The text is read as a key file:
// every line must be blank, a comment ('#'), a group ("[name]") or a
// key=value line inside a group, with a valid key name; leading white space
// is ignored, as is white space around the '='; a "\r" before a line's end
// is dropped. The first group may say Encoding=UTF-8 and nothing else.
class EntryKeys {
 public:
  // Why `text` is no key file; none when it is one.
  std::optional<std::string> parse(std::string_view text) {
    const gchar* const* names = g_get_language_names_with_category("LC_MESSAGES");
    while (language_count_ < kMaxLanguages && names[language_count_]) {
      languages_[language_count_] = names[language_count_];
      ++language_count_;
    }
    std::string_view start_group;
    std::string_view group;
    bool in_group = false;
    for (std::size_t at = 0; at < text.size();) {
      auto end = text.find('\n', at);
      const bool last = end == std::string_view::npos;
      if (last) end = text.size();
      std::string_view line = text.substr(at, end - at);
      if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      at = last ? end : end + 1;
      std::size_t first = 0;
      while (first < line.size() && ascii_space(line[first])) ++first;
      line.remove_prefix(first);
      if (line.empty() || line.front() == '#') continue;
      if (auto name = group_line(line)) {
        if (name->empty() ||
            std::any_of(name->begin(), name->end(), [](char c) { return c == '[' || ascii_control(c); })) {
          return "Invalid group name: " + std::string(*name);
        }
        group = *name;
        if (!in_group) start_group = group;
        if (group == kGroupName) has_group = true;
        in_group = true;
        continue;
      }
      const auto equals = line.find('=');
      if (equals == std::string_view::npos || equals == 0) {
        return "Key file contains line \u201c" + std::string(line) +
               "\u201d which is not a key-value pair, group, or comment";
      }
      if (!in_group) return std::string("Key file does not start with a group");
      std::string_view key = line.substr(0, equals);
      while (!key.empty() && ascii_space(key.back())) key.remove_suffix(1);
      if (!key_name(key)) return "Invalid key name: " + std::string(key);
      std::string_view value = line.substr(equals + 1);
      while (!value.empty() && ascii_space(value.front())) value.remove_prefix(1);
      if (group == start_group && key == "Encoding" &&
          (value.size() != 5 || g_ascii_strncasecmp(value.data(), "UTF-8", 5) != 0)) {
        return "Key file contains unsupported encoding \u201c" + std::string(value) + "\u201d";
      }
      if (group == kGroupName) keep(key, value);
    }
    return std::nullopt;
  }

  bool has_group = false;

  std::optional<std::string_view> raw(Field field) const { return fields_[field]; }

  // The value in the most exact of the user's languages that has one.
  std::optional<std::string_view> raw_translated(Field field) const {
    const int t = translated_slot(field);
    for (std::size_t l = 0; l < language_count_; ++l) {
      if (translations_[t][l]) return translations_[t][l];
    }
    return std::nullopt;
  }

 private:
  static constexpr std::string_view kGroupName = kGroup;

  // The group name of a "[name]" line (white space may follow the ']').
  static std::optional<std::string_view> group_line(std::string_view line) {
    if (line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    for (std::size_t at = close + 1; at < line.size(); ++at) {
      if (line[at] != ' ' && line[at] != '\t') return std::nullopt;
    }
    return line.substr(1, close - 1);
  }

  void keep(std::string_view key, std::string_view value) {
    const auto bracket = key.find('[');
    if (bracket == std::string_view::npos) {
      if (const int f = field_of(key); f >= 0) fields_[f] = value;
      return;
    }
    const int f = field_of(key.substr(0, bracket));
    const int t = f < 0 ? -1 : translated_slot(static_cast<Field>(f));
    if (t < 0) return;
    const std::string_view locale = key.substr(bracket + 1, key.size() - bracket - 2);
    for (std::size_t l = 0; l < language_count_; ++l) {
      if (languages_[l] == locale) translations_[t][l] = value;
    }
  }

  std::string_view languages_[kMaxLanguages];
  std::size_t language_count_ = 0;
  std::optional<std::string_view> fields_[kFieldCount];
  std::optional<std::string_view> translations_[3][kMaxLanguages];
};

// The character an escape "\c" of a value stands for (\s \n \t \r \\);
// none for any other.
std::optional<char> escaped_char(char c) {
  switch (c) {
    case 's': return ' ';
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '\\': return '\\';
    default: return std::nullopt;
  }
}

// A value's text with its escapes replaced. Any other escape stays as
// written; a lone '\' at the end is dropped.
std::string unescaped(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '\\') {
      text += value[at];
      continue;
    }
    if (++at == value.size()) break;
    if (const auto c = escaped_char(value[at])) {
      text += *c;
    } else {
      text += '\\';
      text += value[at];
    }
  }
  return text;
}

// A list value's items, split at each ';' not written "\;" (a last empty
// item dropped); none when it holds a bad escape.
std::optional<std::vector<std::string>> unescaped_list(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == ';') {
      items.push_back(std::move(item));
      item.clear();
      continue;
    }
    if (c != '\\') {
      item += c;
      continue;
    }
    if (++at == value.size()) return std::nullopt;
    const auto escaped = value[at] == ';' ? std::optional<char>(';') : escaped_char(value[at]);
    if (!escaped) return std::nullopt;
    item += *escaped;
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::string text_of(std::optional<std::string_view> value) {
  if (!value) return {};
  return unescaped(*value);
}

std::vector<std::string> list_of(std::optional<std::string_view> value) {
  if (!value) return {};
  return unescaped_list(*value).value_or(std::vector<std::string>());
}

// "true" or "1" (white space after it allowed); anything else is false.
bool flag_of(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view word = *value;
  while (!word.empty() && ascii_space(word.back())) word.remove_suffix(1);
  return word == "true" || word == "1";
}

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
  return read_desktop_entry_file_at(AT_FDCWD, file.c_str(), max_bytes);
}

sorvane::Result<DesktopEntryFile> read_desktop_entry_file_at(int folder, const char* file, std::uintmax_t max_bytes) {
  // One buffer per thread for every file it reads: a scan reads thousands.
  thread_local std::string text;
  if (auto why = read_bounded(folder, file, max_bytes, text)) return sorvane::err(std::move(*why));
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return sorvane::err(std::string("not UTF-8"));
  }
  EntryKeys keys;
  if (auto why = keys.parse(text)) return sorvane::err(std::move(*why));
  if (!keys.has_group) return sorvane::err(std::string("no [Desktop Entry] group"));
  DesktopEntryFile entry;
  entry.type = text_of(keys.raw(kType));
  entry.name = text_of(keys.raw(kName));
  const auto translated_name = keys.raw_translated(kName);
  entry.localized_name = translated_name ? text_of(translated_name) : entry.name;
  entry.generic_name = text_of(keys.raw(kGenericName));
  const auto translated_generic = keys.raw_translated(kGenericName);
  entry.localized_generic_name = translated_generic ? text_of(translated_generic) : entry.generic_name;
  entry.keywords = list_of(keys.raw(kKeywords));
  entry.localized_keywords = list_of(keys.raw_translated(kKeywords));
  entry.icon = text_of(keys.raw(kIcon));
  entry.exec = text_of(keys.raw(kExec));
  entry.try_exec = text_of(keys.raw(kTryExec));
  entry.startup_wm_class = text_of(keys.raw(kStartupWMClass));
  entry.has_only_show_in = keys.raw(kOnlyShowIn).has_value();
  entry.only_show_in = list_of(keys.raw(kOnlyShowIn));
  entry.not_show_in = list_of(keys.raw(kNotShowIn));
  entry.hidden = flag_of(keys.raw(kHidden));
  entry.no_display = flag_of(keys.raw(kNoDisplay));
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
  // Most lines are plain words ("/usr/bin/app --flag %U"): their first word
  // is taken as it stands. Any other character may quote, escape or comment,
  // and the shell rules decide.
  const bool plain = std::all_of(exec.begin(), exec.end(), [](char c) {
    return g_ascii_isalnum(c) || (c != 0 && std::strchr(" %-_./=:+,@", c) != nullptr);
  });
  if (plain) {
    const auto start = exec.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    const auto end = exec.find(' ', start);
    return exec.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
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
