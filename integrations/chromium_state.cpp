/*
 * Finds out which pages a browser has open by three separate routes. The debugging route goes from
 * the port file to a loopback request and then to the JSON parser. The History route looks a title
 * up in a private database copy; HistoryTitles keeps those copies by path, and they are the only
 * state that outlives a call. The session route replays a file's commands in order into tabs and
 * windows, then flattens them into a list; newest_session_file supplies the path of such a file,
 * and the caller reads its bytes.
 */
#include "integrations/chromium_state.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <system_error>

#include "mdb/mdb.h"
#include "platform/loopback_http.h"
#include "sorvane-common/json.h"

namespace integrations {
namespace fs = std::filesystem;

// A copy of one History database and the connection reading it.
struct HistoryTitles::Copy {
  // The stamp of the browser's own file, not of the copy; fresh_copy compares it to decide whether
  // the copy is still current.
  platform::FileStamp stamp;
  // Declared before the connection so that it is destroyed after it: the database is closed while
  // its folder object still exists.
  platform::PrivateTempFolder folder;
  mdb::Connection connection;
};

std::optional<std::uint16_t> debugging_port(std::string_view file_text) {
  const auto end = file_text.find_first_of("\r\n");
  const std::string_view line = file_text.substr(0, end);
  unsigned value = 0;
  const auto [at, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  // The number must fill the whole line: "9222" gives 9222, while "", "9222 ", "-1", "0" and
  // "65536" give none.
  if (ec != std::errc() || at != line.data() + line.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

sorvane::Result<std::vector<DebuggingPage>> debugging_pages(std::string_view answer) {
  SORVANE_ASSIGN_OR_RETURN(auto value, sorvane::parse_value(answer));
  if (!value.is_array()) return sorvane::err("not a list of targets");
  std::vector<DebuggingPage> pages;
  for (const auto& target : value) {
    if (!target.is_object()) continue;
    // A missing or non-string member reads as empty text, so a page without a title is still
    // listed.
    auto text = [&target](const char* key) {
      auto found = target.find(key);
      return found != target.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (text("type") != "page") continue;
    pages.push_back(DebuggingPage{text("url"), text("title")});
  }
  return pages;
}

sorvane::Result<std::vector<DebuggingPage>> read_debugging_pages(const fs::path& user_data,
                                                                 std::chrono::milliseconds timeout) {
  SORVANE_ASSIGN_OR_RETURN(auto file, platform::read_stable_file(user_data / "DevToolsActivePort", 4096));
  const auto port = debugging_port(file.bytes);
  if (!port) return sorvane::err("no port in DevToolsActivePort");
  // The list of a few hundred tabs is well under 8 MiB.
  SORVANE_ASSIGN_OR_RETURN(auto answer, platform::loopback_http_get(*port, "/json/list", timeout, 8u << 20));
  return debugging_pages(answer);
}

// Constructor and destructor are defined here because destroying the map's unique_ptr needs the
// complete Copy, which the header only declares.
HistoryTitles::HistoryTitles() = default;
HistoryTitles::~HistoryTitles() = default;

// The caller must hold mutex_. The returned pointer belongs to copies_ and is valid until that
// entry is erased.
sorvane::Result<HistoryTitles::Copy*> HistoryTitles::fresh_copy(const fs::path& history) {
  SORVANE_ASSIGN_OR_RETURN(auto stamp, platform::file_stamp(history));
  if (auto found = copies_.find(history); found != copies_.end()) {
    if (found->second->stamp == stamp) return found->second.get();
    // Dropped before the new copy is made, so a failure further down leaves no outdated entry and
    // the next lookup starts afresh.
    copies_.erase(found);
  }
  SORVANE_ASSIGN_OR_RETURN(auto folder, platform::PrivateTempFolder::create("vantrel-history-"));
  const fs::path copy = folder.path() / "History";
  SORVANE_TRY(platform::copy_file_exclusive(history, copy));
  // A database in write-ahead mode keeps recent pages beside it.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = history;
    // Appends to the file name itself, giving "History-wal"; the / operator would look for a child
    // of the database file.
    companion += suffix;
    std::error_code ec;
    // With the error code, a failed existence check counts as a missing companion instead of
    // throwing.
    if (!fs::exists(companion, ec)) continue;
    // The copy's companions need the same suffixes beside "History", since SQLite finds them by
    // name.
    fs::path target = copy;
    target += suffix;
    SORVANE_TRY(platform::copy_file_exclusive(companion, target));
  }
  // The stamp taken before copying: a change during the copy is seen at the
  // next lookup and copied again.
  auto connection = mdb::Connection::open_read_only(copy);
  if (!connection) return sorvane::err(connection.error().message);
  auto entry = std::make_unique<Copy>(Copy{stamp, std::move(folder), std::move(*connection)});
  Copy* raw = entry.get();
  copies_.emplace(history, std::move(entry));
  return raw;
}

namespace {

// Has three outcomes: an error when the database fails, an empty optional when nothing fits, or
// the address. The title is bound as a parameter, so quotes in it cannot alter the statement.
mdb::DbResult<std::optional<std::string>> most_recent_titled(mdb::Connection& connection, const std::string& title) {
  auto statement = connection.prepare(
      "SELECT urls.url FROM visits JOIN urls ON urls.id = visits.url WHERE urls.title = ?1 "
      "ORDER BY visits.visit_time DESC LIMIT 1");
  if (!statement) return sorvane::err(statement.error());
  if (auto bound = statement->bind_text(1, title); !bound) return sorvane::err(bound.error());
  auto row = statement->step();
  if (!row) return sorvane::err(row.error());
  if (!*row) return std::optional<std::string>();
  const auto columns = statement->row();
  if (columns.column_type(0) != SQLITE_TEXT) return std::optional<std::string>();
  return std::optional<std::string>(columns.column_text(0));
}

}  // namespace

sorvane::Result<std::optional<std::string>> HistoryTitles::address_of(const fs::path& history,
                                                                      const std::string& title) {
  // Held over both the copy and the query: another thread could otherwise erase the entry while
  // its connection is in use.
  std::lock_guard lock(mutex_);
  SORVANE_ASSIGN_OR_RETURN(Copy * copy, fresh_copy(history));
  auto address = most_recent_titled(copy->connection, title);
  if (!address) {
    // A copy that cannot be read is made again next time.
    copies_.erase(history);
    return sorvane::err(address.error().message);
  }
  return std::move(*address);
}

}  // namespace integrations

namespace integrations {

namespace {

// Little-endian reading of a command's payload; every read is checked.
class Payload {
 public:
  // Keeps only a view; the bytes must outlive this object and any string it hands out.
  explicit Payload(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::int32_t> i32() {
    // Padding can carry at_ past the end, so that is tested first; the unsigned subtraction would
    // wrap otherwise.
    if (at_ > bytes_.size() || bytes_.size() - at_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    // Goes from the highest byte down: bytes 01 02 00 00 give 0x201, which is 513.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes_[at_ + static_cast<std::size_t>(i)]);
    at_ += 4;
    return static_cast<std::int32_t>(v);
  }
  // A pickled string: its length, its bytes (`unit` bytes a character),
  // padded to 4.
  std::optional<std::string_view> string(std::size_t unit) {
    auto length = i32();
    if (!length || *length < 0) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(*length) * unit;
    // No wrap is possible here, because i32 has just succeeded and left at_ within the bytes.
    if (size > bytes_.size() - at_) return std::nullopt;
    auto text = bytes_.substr(at_, size);
    // Rounds up to a multiple of 4: a title of 5 UTF-16 units takes 10 bytes and advances by 12.
    // Missing padding after the last string is accepted; only a later read fails.
    at_ += (size + 3) & ~std::size_t{3};
    return text;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_of_utf16(std::string_view bytes) {
  std::string out;
  auto unit = [&bytes](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second
      // unit is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // Just this one unit is replaced; the next is decoded on its own.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The range decides the byte count. For 0xE9 the two bytes are C3 and A9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// What the commands replayed so far say about one tab. A current of -1 stands until a command sets
// it. The pages are ordered by index, which lets a tail be cut off and the last page be found
// directly.
struct TabState {
  std::int32_t window = 0;
  std::int32_t index = 0;
  std::int32_t current = -1;
  std::map<std::int32_t, std::pair<std::string, std::string>> pages;  // page index -> url, title
};

}  // namespace

sorvane::Result<std::vector<SessionFileTab>> session_file_tabs(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 4) != "SNSS") return sorvane::err("not a session file");
  const auto version = static_cast<unsigned char>(bytes[4]);
  // The version is a little-endian 32-bit number, so its three upper bytes must be zero.
  if ((version != 1 && version != 3) || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) {
    return sorvane::err("a session file of version " + std::to_string(version) + " (encrypted or unknown)");
  }
  std::map<std::int32_t, TabState> tabs;
  std::map<std::int32_t, std::int32_t> window_current;  // window -> index of its current tab
  // The tabs map is ordered by tab id, so the order in which windows appear needs a list of its
  // own.
  std::vector<std::int32_t> window_order;
  auto saw_window = [&](std::int32_t window) {
    if (std::find(window_order.begin(), window_order.end(), window) == window_order.end())
      window_order.push_back(window);
  };
  // Every step is checked against the end, so `at` never passes it and the subtraction cannot
  // wrap.
  for (std::size_t at = 8; bytes.size() - at >= 2;) {
    const std::size_t size = static_cast<unsigned char>(bytes[at]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    // A command cut short is the one being written: the file ends before it.
    if (size == 0 || bytes.size() - at - 2 < size) break;
    const auto id = static_cast<unsigned char>(bytes[at + 2]);
    // The size counts the id byte: a command of size 9 carries two 32-bit numbers.
    Payload p(bytes.substr(at + 3, size - 1));
    // Moves on before the switch, so a command that is ignored or too short does not hold up the
    // replay.
    at += 2 + size;
    switch (id) {
      case 0: {  // tab's window
        auto window = p.i32();
        auto tab = p.i32();
        if (window && tab) {
          // Indexing creates the tab when its id is new, so no command depends on another having
          // introduced the tab.
          tabs[*tab].window = *window;
          saw_window(*window);
        }
        break;
      }
      case 2: {  // tab's place in its window
        auto tab = p.i32();
        auto index = p.i32();
        if (tab && index) tabs[*tab].index = *index;
        break;
      }
      case 5: {  // pages from index on cut
        auto tab = p.i32();
        auto index = p.i32();
        if (tab && index) {
          auto& pages = tabs[*tab].pages;
          // With pages 0 to 4 and index 3, pages 0, 1 and 2 stay.
          pages.erase(pages.lower_bound(*index), pages.end());
        }
        break;
      }
      case 6: {               // a tab's page
        // The value is not used, but reading it brings the payload to the tab id. The reads below
        // must keep this order.
        if (!p.i32()) break;  // the pickle's length
        auto tab = p.i32();
        auto index = p.i32();
        auto url = p.string(1);
        auto title = p.string(2);
        // A page needs an address; an unreadable title only leaves the title empty.
        if (tab && index && url) {
          tabs[*tab].pages[*index] = {std::string(*url), title ? utf8_of_utf16(*title) : std::string()};
        }
        break;
      }
      case 7: {  // tab's current page
        auto tab = p.i32();
        auto index = p.i32();
        if (tab && index) tabs[*tab].current = *index;
        break;
      }
      case 8: {  // window's current tab
        auto window = p.i32();
        auto index = p.i32();
        if (window && index) window_current[*window] = *index;
        break;
      }
      case 16: {  // tab closed
        if (auto tab = p.i32()) tabs.erase(*tab);
        break;
      }
      case 17: {  // window closed
        if (auto window = p.i32()) {
          // A closed window takes its tabs along. If its id turns up again, it is placed after the
          // windows already listed.
          std::erase_if(tabs, [&](const auto& entry) { return entry.second.window == *window; });
          std::erase(window_order, *window);
        }
        break;
      }
      case 24: {  // pages cut: `count` from `index`
        auto tab = p.i32();
        auto index = p.i32();
        auto count = p.i32();
        if (tab && index && count && *count > 0) {
          auto& pages = tabs[*tab].pages;
          std::map<std::int32_t, std::pair<std::string, std::string>> kept;
          // Later pages move down to close the gap: with pages 0 to 5, index 1 and count 2, page 0
          // stays, 1 and 2 go, and 3, 4, 5 become 1, 2, 3.
          for (auto& [i, page] : pages) {
            if (i < *index) {
              kept[i] = std::move(page);
            } else if (i >= *index + *count) {
              kept[i - *count] = std::move(page);
            }
          }
          pages = std::move(kept);
        }
        break;
      }
      default: break;
    }
  }
  std::vector<SessionFileTab> out;
  for (std::int32_t window : window_order) {
    std::vector<const TabState*> in_window;
    for (const auto& [_, tab] : tabs) {
      if (tab.window == window && !tab.pages.empty()) in_window.push_back(&tab);
    }
    // Stable, so tabs with equal places keep the order of their ids.
    std::stable_sort(in_window.begin(), in_window.end(), [](auto* a, auto* b) { return a->index < b->index; });
    const auto current = window_current.find(window);
    const std::size_t first = out.size();
    for (std::size_t i = 0; i < in_window.size(); ++i) {
      const TabState& tab = *in_window[i];
      auto page = tab.pages.find(tab.current);
      // Falls back to the last page when the current one is unset or was cut. Tabs without pages
      // were left out above, so there is a last page.
      if (page == tab.pages.end()) page = std::prev(tab.pages.end());
      // The window's current tab is matched by position in this sorted list, not by tab id.
      const bool shown = current != window_current.end() && static_cast<std::size_t>(current->second) == i;
      out.push_back(SessionFileTab{page->second.first, page->second.second, shown, {}});
    }
    // A second pass, because the shown tab may come after others of its window. If no tab is
    // shown, shown_title stays empty.
    for (std::size_t i = first; i < out.size(); ++i) {
      if (!out[i].shown) continue;
      for (std::size_t j = first; j < out.size(); ++j) out[j].shown_title = out[i].title;
    }
  }
  return out;
}

std::optional<fs::path> newest_session_file(const fs::path& profile) {
  std::optional<std::pair<std::int64_t, fs::path>> newest;
  std::error_code ec;
  // A missing Sessions folder sets ec and ends the loop without throwing, leaving the fallback
  // below to decide.
  for (fs::directory_iterator it(profile / "Sessions", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("Session_")) continue;
    auto stamp = platform::file_stamp(it->path());
    // Goes by modification time, not by the number in the name; on equal times the first file met
    // stays.
    if (stamp && (!newest || stamp->mtime_ns > newest->first)) newest.emplace(stamp->mtime_ns, it->path());
  }
  if (newest) return newest->second;
  if (platform::file_stamp(profile / "Current Session")) return profile / "Current Session";
  return std::nullopt;
}

}  // namespace integrations
