#pragma once
// Browser bookmarks in the item index: the bookmarks of every enabled
// browser read from the browser's own files (Safari's property list, the
// Chromium family's "Bookmarks" JSON, a private copy of Firefox's and Zen's
// places database) and written as "Bookmark" item documents in one batch
// with one commit, so the launcher's search finds them.
//
// Messages, on standard output: "Reading safari bookmarks from <path>",
// "GET_SAFARI_BOOKMARKS_ERR: <error>", "COMMIT_INDEX_ERR: <error>"; on
// standard error: "FIREFOX_READ_ERR_READ_DIR: ", "..._COPY: Could not copy
// places.sqlite: ", "..._OPEN: Could not open temp database: ",
// "..._PREPARE: ", "..._QUERY_MAP: " (each with the error; ZEN_ for Zen),
// "ZEN_READ_ERR: No suitable profile found" and "ZEN_READ_ERR: places.sqlite
// not found in profile <name>".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application_settings/application_settings.h"
#include "items/items.h"
#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace integrations {

// One bookmark as read from a browser.
struct BrowserBookmark {
  std::string id;              // the browser's own identifier; may be empty
  std::string title;           // may be empty
  std::string source_browser;  // the browser key
  std::string url;             // "Bookmark folder" for a folder one level inside a Chromium folder
  std::string abbreviation;    // the title's capitals and digits, lower-cased
  std::string kind = "Bookmark";
  std::optional<std::string> host;  // of url as a WHATWG URL, when it has a non-empty one
  std::optional<std::string> icon;  // never set
};

// A bookmark with the texts derived from its title and address.
BrowserBookmark make_bookmark(std::string id, std::string title, std::string url, std::string_view browser);

// The word of a host that names the site: after removing leading "http://",
// then "https://", trailing "/" and anything from the first "/", the first
// label of one or two, else the second-to-last label ("docs.github.com"
// gives "github", "github.com" "github", "localhost" itself).
std::string host_domain_word(std::string_view host);

// The item document of one bookmark.
sorvane::DefaultDocument bookmark_document(const items::SearchFields& fields, const BrowserBookmark& bookmark);

// The keys whose enabled setting is on, in reading order: safari, opera,
// chrome, brave, edge, firefox, vivaldi, orion, helium, zen.
std::vector<std::string_view> enabled_browser_keys(const application_settings::ApplicationSettings& settings);

// Every bookmark of browser `key` under `home` (bookmark_location), with its
// messages; none for a browser without bookmarks.
std::vector<BrowserBookmark> read_browser_bookmarks(std::string_view key, const std::filesystem::path& home);

// The valid-UTF-8 entry names of a folder, in listing order; the system's
// error when it cannot be listed.
sorvane::Result<std::vector<std::string>> profile_folder_names(const std::filesystem::path& folder);

// Reads the bookmarks of the browsers enabled in `settings` under `home` and
// adds them to the item index of `cells` with one commit, then reloads its
// reader. Gives up when the settings' read lock, the writer's lock or the
// reader's lock is not had within 2 s (for the reader, only the reload is
// skipped). One run at a time in the process: a second caller waits for the
// first to end.
void reindex_browsers(application_settings::SettingsCell& settings, const items::ItemIndexCells& cells,
                      const std::filesystem::path& home);

// reindex_browsers over `settings`, the program's item index and home folder
// (the empty path when it is unknown).
void reindex_browsers(application_settings::SettingsCell& settings);

}  // namespace integrations
