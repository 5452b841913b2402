#pragma once
// What the Chromium family (Chromium, Chrome, Brave, Edge, Vivaldi) keeps of
// its open pages, where another program of the same user can read it.
//
// A browser's user-data folder holds one folder per profile ("Default",
// "Profile 1", ...). Each profile's "History" is a SQLite database the
// browser keeps locked while it runs, so it is read through a copy of our
// own (in a private folder, made again only when the file changed). Of it
// only this is read:
//   urls(id, url, title, ...)  visits(id, url -> urls.id, visit_time, ...)
// The front tab's address is the page of the most recent visit whose title
// equals the page title in the browser's front window title; History is
// written by the browser some seconds after a visit, so a page opened just
// now may not be there yet.
//
// The open tabs are also in the profile's session file, "Sessions/Session_<N>"
// (the newest; "Current Session" in older versions): the header "SNSS" and
// a version (1 or 3; 2 and 4 are encrypted and not read), then commands,
// each a 16-bit length (of what follows), an 8-bit id and its payload, all
// little-endian. The browser appends a command for every change, so the
// last one may be cut short while it writes. The commands read:
//    0 tab's window (window, tab)           2 tab's place in its window (tab, index)
//    5 tab's pages cut from index on        6 a tab's page (a pickle: length, tab,
//    7 tab's current page (tab, index)        page index, url, UTF-16 title, ...)
//    8 window's current tab (window, index) 16/17 tab / window closed (id, time)
//   20 the active window (window)          24 tab's pages cut (tab, index, count)
//
// A browser started with a remote debugging port writes the port to the
// first line of "DevToolsActivePort" in its user-data folder; its open pages
// are then the "page" entries of http://127.0.0.1:<port>/json/list, each
// with "url" and "title".
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bookmark_locations.h"
#include "platform/stable_file.h"
#include "sorvane-common/result.h"

namespace mdb {
class Connection;
}

namespace integrations {

struct DebuggingPage {
  std::string url;
  std::string title;
};

struct SessionFileTab {
  std::string url;
  std::string title;
  bool shown = false;       // the current tab of its window
  std::string shown_title;  // the title of the current tab of its window
};

// The open tabs a session file's bytes describe, window by window in the
// order the windows first appear, each window's tabs in their order; an
// error for a file of another kind or version.
sorvane::Result<std::vector<SessionFileTab>> session_file_tabs(std::string_view bytes);

// The newest session file of a profile folder; none when it has none.
std::optional<std::filesystem::path> newest_session_file(const std::filesystem::path& profile);

// The port in a DevToolsActivePort file's text; none when its first line is
// not a port number (1-65535).
std::optional<std::uint16_t> debugging_port(std::string_view file_text);

// The "page" entries of a /json/list answer, in its order; an error for an
// answer that is not a JSON list.
sorvane::Result<std::vector<DebuggingPage>> debugging_pages(std::string_view answer);

// The open pages of the browser whose user-data folder is `user_data`, asked
// of its debugging port; an error without a port file or when nothing
// answers within `timeout`.
sorvane::Result<std::vector<DebuggingPage>> read_debugging_pages(
    const std::filesystem::path& user_data, std::chrono::milliseconds timeout = std::chrono::milliseconds(300));

// Page titles looked up in History databases, each read through a copy that
// is kept while the database is unchanged. Safe from any thread (one lookup
// at a time).
class HistoryTitles {
 public:
  HistoryTitles();
  ~HistoryTitles();
  HistoryTitles(const HistoryTitles&) = delete;
  HistoryTitles& operator=(const HistoryTitles&) = delete;

  // The address of the most recent visit titled `title` in the History
  // database at `history`; none when no visit has that title. An error when
  // the database cannot be copied or read (locked, damaged, another schema).
  sorvane::Result<std::optional<std::string>> address_of(const std::filesystem::path& history,
                                                         const std::string& title);

 private:
  struct Copy;
  sorvane::Result<Copy*> fresh_copy(const std::filesystem::path& history);
  std::mutex mutex_;
  std::map<std::filesystem::path, std::unique_ptr<Copy>> copies_;
};

}  // namespace integrations
