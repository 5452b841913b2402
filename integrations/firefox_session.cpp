/*
 * Turns a Firefox session store into windows, tabs and their selections, and lists the profile
 * folders where such a store may lie. read_session_file runs the stages in order: a size-limited
 * read, the LZ4 unpacking, then a JSON parse in one pass, and the first error ends the run. The
 * JSON functions share one reader, so each callback has to consume exactly the value it was called
 * for. A value of an unexpected kind is skipped as if absent. profiles_from_ini yields folders in
 * order of preference, and session_store_path names the store inside one.
 */
#include "integrations/firefox_session.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

#include "platform/stable_file.h"
#include "sorvane-common/json_text_reader.h"

namespace integrations {
namespace fs = std::filesystem;

namespace {

// The length is given because the eighth byte is a zero; a view built from the bare literal would
// stop after seven.
constexpr std::string_view kMagic("mozLz40\0", 8);

// An integer member as a signed value; other kinds of value count as none.
sorvane::Result<std::optional<std::int64_t>> read_integer(sorvane::JsonReader& r) {
  SORVANE_ASSIGN_OR_RETURN(auto peeked, r.peek());
  // Peeking leaves the value unread, so skip_value can still pass over a whole nested array or
  // object.
  if (peeked != sorvane::JsonPeek::Number) {
    SORVANE_TRY(r.skip_value());
    return std::optional<std::int64_t>();
  }
  SORVANE_ASSIGN_OR_RETURN(auto scalar, r.read_scalar());
  switch (scalar.kind) {
    case sorvane::JsonKind::Unsigned:
      // Values above INT64_MAX do not fit the signed result and count as none instead of wrapping
      // to a negative number.
      if (scalar.u > static_cast<std::uint64_t>(INT64_MAX)) return std::optional<std::int64_t>();
      return std::optional<std::int64_t>(static_cast<std::int64_t>(scalar.u));
    case sorvane::JsonKind::Signed: return std::optional<std::int64_t>(scalar.i);
    default: return std::optional<std::int64_t>();
  }
}

sorvane::Result<std::string> read_text(sorvane::JsonReader& r) {
  SORVANE_ASSIGN_OR_RETURN(auto peeked, r.peek());
  // A value that is not a string reads as empty text, so callers cannot tell it from an empty
  // string.
  if (peeked != sorvane::JsonPeek::String) {
    SORVANE_TRY(r.skip_value());
    return std::string();
  }
  SORVANE_ASSIGN_OR_RETURN(auto scalar, r.read_scalar());
  return std::move(scalar.s);
}

// Reads an array whose elements `element` reads; anything else is skipped.
template <class Fn>
sorvane::Result<void> each_element(sorvane::JsonReader& r, Fn&& element) {
  SORVANE_ASSIGN_OR_RETURN(auto peeked, r.peek());
  if (peeked != sorvane::JsonPeek::Array) return r.skip_value();
  SORVANE_TRY(r.begin_array());
  for (;;) {
    SORVANE_ASSIGN_OR_RETURN(bool more, r.next_element());
    if (!more) return sorvane::ok();
    // The element has to be consumed in full here, or next_element would start in the middle of
    // it.
    SORVANE_TRY(element());
  }
}

// Reads an object, handing each key to `member`, which reads or skips its
// value; anything but an object is skipped.
template <class Fn>
sorvane::Result<void> each_member(sorvane::JsonReader& r, Fn&& member) {
  SORVANE_ASSIGN_OR_RETURN(auto peeked, r.peek());
  if (peeked != sorvane::JsonPeek::Object) return r.skip_value();
  SORVANE_TRY(r.begin_object());
  // One string is reused for each key, so a callback must not keep a reference to it after it
  // returns.
  std::string key;
  for (;;) {
    SORVANE_ASSIGN_OR_RETURN(bool more, r.next_key(key));
    if (!more) return sorvane::ok();
    SORVANE_TRY(member(key));
  }
}

// A 1-based position as an index into `count` items.
std::optional<std::size_t> index_of(std::optional<std::int64_t> position, std::size_t count) {
  // With 3 items, position 3 gives index 2, while 0, 4 and a missing position give none. With no
  // items there is never an index. Testing for values below 1 first means the unsigned cast sees
  // only positive numbers.
  if (!position || *position < 1 || static_cast<std::uint64_t>(*position) > count) return std::nullopt;
  return static_cast<std::size_t>(*position - 1);
}

sorvane::Result<SessionTab> read_tab(sorvane::JsonReader& r) {
  struct Entry {
    std::string url, title;
  };
  // Entries and index are gathered first and combined after the object ends, because "index" may
  // come before "entries".
  std::vector<Entry> entries;
  std::optional<std::int64_t> index;
  SessionTab tab;
  SORVANE_TRY(each_member(r, [&](const std::string& key) -> sorvane::Result<void> {
    if (key == "entries") {
      return each_element(r, [&]() -> sorvane::Result<void> {
        Entry entry;
        SORVANE_TRY(each_member(r, [&](const std::string& k) -> sorvane::Result<void> {
          if (k == "url") {
            SORVANE_ASSIGN_OR_RETURN(entry.url, read_text(r));
          } else if (k == "title") {
            SORVANE_ASSIGN_OR_RETURN(entry.title, read_text(r));
          } else {
            SORVANE_TRY(r.skip_value());
          }
          return sorvane::ok();
        }));
        // An entry without url or title is kept too, since dropping it would shift the positions
        // that "index" refers to.
        entries.push_back(std::move(entry));
        return sorvane::ok();
      });
    }
    if (key == "index") {
      SORVANE_ASSIGN_OR_RETURN(index, read_integer(r));
      return sorvane::ok();
    }
    if (key == "lastAccessed") {
      SORVANE_ASSIGN_OR_RETURN(auto at, read_integer(r));
      tab.last_accessed = at.value_or(0);
      return sorvane::ok();
    }
    return r.skip_value();
  }));
  // Without a usable index the newest entry is the page shown.
  if (!entries.empty()) {
    // With three entries, index 2 shows the second one; index 9 or no index shows the third.
    const auto& current = entries[index_of(index, entries.size()).value_or(entries.size() - 1)];
    tab.url = current.url;
    tab.title = current.title;
  }
  // A tab without entries is returned as well, which keeps the window's "selected" position
  // pointing at the right tab.
  return tab;
}

sorvane::Result<SessionWindow> read_window(sorvane::JsonReader& r) {
  SessionWindow window;
  std::optional<std::int64_t> selected;
  SORVANE_TRY(each_member(r, [&](const std::string& key) -> sorvane::Result<void> {
    if (key == "tabs") {
      return each_element(r, [&]() -> sorvane::Result<void> {
        SORVANE_ASSIGN_OR_RETURN(auto tab, read_tab(r));
        window.tabs.push_back(std::move(tab));
        return sorvane::ok();
      });
    }
    if (key == "selected") {
      SORVANE_ASSIGN_OR_RETURN(selected, read_integer(r));
      return sorvane::ok();
    }
    return r.skip_value();
  }));
  // Resolved only now, when the number of tabs is known. Unlike a tab's index, an unusable value
  // stays empty and no other tab is chosen.
  window.selected = index_of(selected, window.tabs.size());
  return window;
}

std::string trim(std::string_view text) {
  // The carriage return is in the set so that lines ending in CR LF lose it after being split at
  // the line feed.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

sorvane::Result<platform::LargeBuffer> decode_mozlz4(std::string_view file, std::size_t max_text) {
  if (file.size() < kMagic.size() || file.substr(0, kMagic.size()) != kMagic)
    return sorvane::err("not a session store");
  if (file.size() < kMagic.size() + 4) return sorvane::err("truncated");
  // Read as unsigned bytes, since a plain char of 0x80 or more could be negative and spoil the
  // sum. The lowest byte comes first: 00 10 00 00 means 4096.
  const auto* size_bytes = reinterpret_cast<const unsigned char*>(file.data() + kMagic.size());
  const std::uint32_t size = std::uint32_t{size_bytes[0]} | std::uint32_t{size_bytes[1]} << 8 |
                             std::uint32_t{size_bytes[2]} << 16 | std::uint32_t{size_bytes[3]} << 24;
  // The size is only what the header claims, so it is held against the limit before a buffer of
  // that size is allocated.
  if (size > max_text || size > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) * 2u) {
    return sorvane::err("unpacks to more than " + std::to_string(max_text) + " bytes");
  }
  const std::string_view block = file.substr(kMagic.size() + 4);
  // This bound also keeps the block length within int, the type the decoder takes.
  if (block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return sorvane::err("damaged LZ4 block");
  SORVANE_ASSIGN_OR_RETURN(auto text, platform::LargeBuffer::allocate(size));
  // The safe decoder never reads or writes past either buffer; a block that
  // ends early or unpacks to another length is damaged or cut short.
  const int written =
      LZ4_decompress_safe(block.data(), text.data(), static_cast<int>(block.size()), static_cast<int>(size));
  // An empty block means that the file ends right after its header.
  if (written < 0) return sorvane::err(block.empty() ? "truncated" : "damaged LZ4 block");
  if (static_cast<std::uint32_t>(written) != size) return sorvane::err("truncated");
  return text;
}

sorvane::Result<FirefoxSession> parse_session(std::string_view text) {
  sorvane::JsonTextReader r(text);
  SORVANE_ASSIGN_OR_RETURN(auto peeked, r.peek());
  // A top level of another kind is an error here, because each_member would skip it and the result
  // would look like a session without windows.
  if (peeked != sorvane::JsonPeek::Object) return sorvane::err("not a session: " + r.error("expected an object"));
  FirefoxSession session;
  std::optional<std::int64_t> selected;
  SORVANE_TRY(each_member(r, [&](const std::string& key) -> sorvane::Result<void> {
    if (key == "windows") {
      return each_element(r, [&]() -> sorvane::Result<void> {
        SORVANE_ASSIGN_OR_RETURN(auto window, read_window(r));
        session.windows.push_back(std::move(window));
        return sorvane::ok();
      });
    }
    if (key == "selectedWindow") {
      SORVANE_ASSIGN_OR_RETURN(selected, read_integer(r));
      return sorvane::ok();
    }
    return r.skip_value();
  }));
  SORVANE_TRY(r.finish());
  // The window position counts from 1 like the others and is resolved once all windows are read.
  session.selected_window = index_of(selected, session.windows.size());
  return session;
}

sorvane::Result<FirefoxSession> read_session_file(const fs::path& path) {
  SORVANE_ASSIGN_OR_RETURN(auto file, platform::read_stable_file(path, kMaxSessionFileBytes));
  // Both buffers live until this function returns, so the views of them stay valid through
  // unpacking and parsing.
  SORVANE_ASSIGN_OR_RETURN(auto text, decode_mozlz4(file.bytes));
  return parse_session(text);
}

std::vector<fs::path> profiles_from_ini(std::string_view ini, const fs::path& root) {
  struct Section {
    std::string name;
    std::string path, install_default;
    bool relative = true, is_default = false;
  };
  std::vector<Section> sections;
  for (std::size_t start = 0; start < ini.size();) {
    auto end = ini.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string_view::npos) end = ini.size();
    const std::string line = trim(ini.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.emplace_back().name = line.substr(1, line.size() - 2);
      continue;
    }
    const auto equals = line.find('=');
    // A key before the first section header has no section to belong to and is dropped.
    if (sections.empty() || equals == std::string::npos) continue;
    const std::string key = trim(std::string_view(line).substr(0, equals));
    // Only the first "=" separates, so a path that contains one is kept whole.
    const std::string value = trim(std::string_view(line).substr(equals + 1));
    Section& s = sections.back();
    if (key == "Path") s.path = value;
    if (key == "IsRelative") s.relative = value != "0";
    // The key has two meanings: in an Install section it is a profile's path, in a Profile section
    // the value 1 marks the default.
    if (key == "Default") {
      if (s.name.starts_with("Install")) s.install_default = value;
      s.is_default = value == "1";
    }
  }
  // Profile paths are relative to `root` unless IsRelative=0; a relative one
  // never climbs out of it.
  auto resolve = [&root](const std::string& path, bool relative) -> std::optional<fs::path> {
    if (path.empty()) return std::nullopt;
    const fs::path p(path);
    if (!relative) return p.is_absolute() ? std::optional(p) : std::nullopt;
    if (p.is_absolute()) return std::nullopt;
    // Whole path components are compared, so "Profiles/../x" is refused while a folder named
    // "a..b" is accepted.
    for (const auto& part : p) {
      if (part == "..") return std::nullopt;
    }
    return root / p;
  };
  std::vector<fs::path> ordered;
  auto add = [&ordered](std::optional<fs::path> p) {
    // The first occurrence keeps its place, so a profile found again in a later pass does not
    // move. Paths that resolve refused are dropped here.
    if (p && std::find(ordered.begin(), ordered.end(), *p) == ordered.end()) ordered.push_back(std::move(*p));
  };
  for (const auto& s : sections) {
    // Install sections have no use for IsRelative here; the form of the path itself decides. These
    // defaults come first, then the profiles marked as default, then the rest. With an install
    // default of Profiles/b and Profiles/a marked as default, the order is b, a.
    if (!s.install_default.empty()) add(resolve(s.install_default, !fs::path(s.install_default).is_absolute()));
  }
  for (const auto& s : sections) {
    if (s.name.starts_with("Profile") && s.is_default) add(resolve(s.path, s.relative));
  }
  for (const auto& s : sections) {
    if (s.name.starts_with("Profile")) add(resolve(s.path, s.relative));
  }
  return ordered;
}

// Only builds the path; whether the file exists shows when it is read.
fs::path session_store_path(const fs::path& profile) { return profile / "sessionstore-backups" / "recovery.jsonlz4"; }

}  // namespace integrations
