/*
 * Collects the bookmarks of the enabled browsers and puts them into the search index.
 * reindex_browsers takes the browser keys from the settings, reads one browser after another
 * through read_browser_bookmarks and passes the joined list to add_bookmark_documents, which
 * replaces the indexed bookmarks in one commit and reloads the reader. The three file formats
 * (Safari's property list, Chromium's JSON, the places databases) all end in make_bookmark, so
 * later steps need not know the source. Reading errors are logged or skipped, and the other
 * browsers are still read.
 */
#include "integrations/bookmarks.h"

#include <plist/plist.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "clipboard/clipboard.h"
#include "files/files.h"
#include "integrations/browsers.h"
#include "mdb/mdb.h"
#include "platform/bookmark_locations.h"
#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Applies to each lock on its own: settings, index writer and index reader. A timeout on the first
// two ends the run with the index unchanged; on the reader it skips the reload.
constexpr std::chrono::milliseconds kLockWait{2000};
// Takes the place of the address for an entry inside a Chromium folder that has no "url" text.
constexpr const char* kFolderUrl = "Bookmark folder";
// The term by which old bookmarks are deleted. bookmark_document writes b.kind to the same field,
// so the two texts must agree or old entries would stay beside the new ones.
constexpr const char* kBookmarkKind = "Bookmark";

// ---- Safari ----------------------------------------------------------------

struct PlistFree {
  // Freeing the root frees the whole tree. The nodes that the functions below fetch are borrowed
  // from it and must not be freed themselves.
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The text value of `key` in dictionary `dict`; empty when missing or not a text.
std::string plist_text(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  std::uint64_t length = 0;
  // The pointer belongs to the node, so the text is copied, by its length rather than up to a zero
  // byte.
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string(text, length) : std::string();
}

plist_t plist_array(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  return node && plist_get_node_type(node) == PLIST_ARRAY ? node : nullptr;
}

// Depth-first over the children: leaves are bookmarks, any other dictionary
// with children (folders, the reading list) is entered in place.
void walk_safari_bookmarks(plist_t children, std::vector<BrowserBookmark>& out) {
  // Recursion goes one level deeper per nested folder, and bookmarks are appended in file order.
  // Folders themselves give no entry.
  const std::uint32_t n = plist_array_get_size(children);
  for (std::uint32_t i = 0; i < n; ++i) {
    plist_t item = plist_array_get_item(children, i);
    if (!item || plist_get_node_type(item) != PLIST_DICT) continue;
    if (plist_text(item, "WebBookmarkType") == "WebBookmarkTypeLeaf") {
      plist_t uri = plist_dict_get_item(item, "URIDictionary");
      // Safari keeps the title in the nested "URIDictionary", while the UUID and the address sit
      // on the item itself. A missing part becomes empty text; the bookmark is added all the same.
      std::string title = uri && plist_get_node_type(uri) == PLIST_DICT ? plist_text(uri, "title") : std::string();
      out.push_back(make_bookmark(plist_text(item, "WebBookmarkUUID"), std::move(title), plist_text(item, "URLString"),
                                  "safari"));
    } else if (plist_t inner = plist_array(item, "Children")) {
      walk_safari_bookmarks(inner, out);
    }
  }
}

std::vector<BrowserBookmark> read_safari(const fs::path& path) {
  std::cout << "Reading safari bookmarks from " << path.string() << '\n';
  auto bytes = platform::read_regular_file(path);
  if (!bytes) {
    std::cout << "GET_SAFARI_BOOKMARKS_ERR: " << bytes.error() << '\n';
    return {};
  }
  plist_t raw = nullptr;
  // The library takes a 32-bit length. A larger file is not parsed, as the cast would cut its
  // length; `raw` then stays null and the file is reported as not a property list.
  if (bytes->size() <= UINT32_MAX) plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &raw);
  PlistPtr root(raw);
  if (!root) {
    std::cout << "GET_SAFARI_BOOKMARKS_ERR: not a property list\n";
    return {};
  }
  std::vector<BrowserBookmark> out;
  if (plist_get_node_type(root.get()) != PLIST_DICT) return out;
  if (plist_t children = plist_array(root.get(), "Children")) walk_safari_bookmarks(children, out);
  return out;
}

// ---- Chromium family -------------------------------------------------------

std::string json_text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer leads into `object` and is valid as long as the parsed document lives.
const json* json_array(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

// The roots in name order; a folder's own children become bookmarks, a
// folder among them a "Bookmark folder" entry; deeper folders are not entered.
void read_chromium_file(const fs::path& path, std::string_view browser, std::vector<BrowserBookmark>& out) {
  auto text = platform::read_regular_file(path);
  if (!text) return;
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends the
  // reading on the next line.
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object()) return;
  auto roots = doc.find("roots");
  if (roots == doc.end() || !roots->is_object()) return;
  for (const auto& [name, root] : roots->items()) {
    if (!root.is_object()) continue;
    const json* children = json_array(root, "children");
    if (!children) continue;
    for (const auto& node : *children) {
      if (!node.is_object()) continue;
      const std::string type = json_text(node, "type");
      if (type == "url") {
        out.push_back(make_bookmark(json_text(node, "guid"), json_text(node, "name"), json_text(node, "url"), browser));
      } else if (type == "folder") {
        const json* inner = json_array(node, "children");
        if (!inner) continue;
        // The child's "type" is not looked at; a text "url" decides. A root folder "Work" holding
        // the page "Docs" and the folder "Old" gives two entries: "Docs" with its address and
        // "Old" with kFolderUrl. "Work" itself gives none, and what is inside "Old" is not read.
        for (const auto& child : *inner) {
          if (!child.is_object()) continue;
          auto url = child.find("url");
          out.push_back(make_bookmark(json_text(child, "guid"), json_text(child, "name"),
                                      url != child.end() && url->is_string() ? url->get<std::string>() : kFolderUrl,
                                      browser));
        }
      }
    }
  }
}

// ---- places databases (Firefox, Zen) ---------------------------------------

// The message prefix ("FIREFOX", "ZEN") and key of a places browser.
struct PlacesBrowser {
  std::string_view key;
  std::string_view prefix;
};

// Removes the copy and its companions. The private folder they live in goes
// with its owner.
void remove_temp_database_copy(const fs::path& copy) {
  std::error_code ec;
  fs::remove(copy, ec);
  // replace_extension changes the path it is called on, hence the temporary. "x.sqlite" becomes
  // "x.sqlite-wal", the name SQLite itself uses. Errors are ignored, since the companions often do
  // not exist.
  fs::remove(fs::path(copy).replace_extension("sqlite-wal"), ec);
  fs::remove(fs::path(copy).replace_extension("sqlite-shm"), ec);
}

BrowserBookmark map_places_bookmark_row(const mdb::Row& row, std::string_view browser) {
  // A NULL column, such as a bookmark without a title, becomes empty text. The indexes follow the
  // column order of the SELECT in query_places_copy.
  auto text = [&row](int i) { return row.column_type(i) == SQLITE_NULL ? std::string() : row.column_text(i); };
  return make_bookmark(text(0), text(1), text(2), browser);
}

// Rows are appended as they are read, so an error halfway keeps the ones before it. Both the
// statement and the connection are locals: the statement goes first, and the database is closed
// before the caller deletes the copy.
void query_places_copy(const fs::path& copy, const PlacesBrowser& browser, std::vector<BrowserBookmark>& out) {
  auto db = mdb::Connection::open_read_only(copy);
  if (!db) {
    std::cerr << browser.prefix << "_READ_ERR_OPEN: Could not open temp database: " << db.error().message << '\n';
    return;
  }
  // The join finds the address through b.fk; the test on p.url drops bookmarks without one, so
  // column 2 is not NULL.
  auto stmt = db->prepare(
      "SELECT b.guid, b.title, p.url FROM moz_bookmarks b LEFT JOIN moz_places p ON b.fk = p.id "
      "WHERE b.type = 1 AND p.url IS NOT NULL");
  if (!stmt) {
    std::cerr << browser.prefix << "_READ_ERR_PREPARE: " << stmt.error().message << '\n';
    return;
  }
  for (;;) {
    // Three outcomes: an error, false after the last row, or true with a row to read.
    auto more = stmt->step();
    if (!more) {
      std::cerr << browser.prefix << "_READ_ERR_QUERY_MAP: " << more.error().message << '\n';
      return;
    }
    if (!*more) return;
    out.push_back(map_places_bookmark_row(stmt->row(), browser.key));
  }
}

// The profile's places database read through a copy in a folder of our own,
// its write-ahead log and shared memory copied beside it.
void read_places_profile(const fs::path& profile, const PlacesBrowser& browser, std::vector<BrowserBookmark>& out) {
  const fs::path places = profile / "places.sqlite";
  auto folder = platform::PrivateTempFolder::create(std::string(browser.key) + "_bookmarks_");
  if (!folder) {
    std::cerr << browser.prefix << "_READ_ERR_COPY: Could not copy places.sqlite: " << folder.error() << '\n';
    return;
  }
  // For process 4711 and Firefox the name is "firefox_bookmarks_temp_4711.sqlite". The extension
  // must stay "sqlite", because the companion names are made by replacing it.
  const fs::path copy =
      folder->path() / (std::string(browser.key) + "_bookmarks_temp_" + std::to_string(::getpid()) + ".sqlite");
  if (auto copied = platform::copy_file_exclusive(places, copy); !copied) {
    std::cerr << browser.prefix << "_READ_ERR_COPY: Could not copy places.sqlite: " << copied.error() << '\n';
  } else {
    // Changes that the browser has not yet moved into the main file exist only in the write-ahead
    // log. SQLite looks for it under the database's own name, so the companions are renamed along
    // with the copy. If copying one fails, the main file is still read.
    for (const char* extension : {"sqlite-wal", "sqlite-shm"}) {
      const fs::path companion = fs::path(places).replace_extension(extension);
      std::error_code ec;
      if (fs::exists(companion, ec)) {
        (void)platform::copy_file_exclusive(companion, fs::path(copy).replace_extension(extension));
      }
    }
    query_places_copy(copy, browser, out);
  }
  // Reached after a failed copy too, which may have left part of a file.
  remove_temp_database_copy(copy);
}

// The folder of `candidates` that exists; the last one (this system's own)
// when none does, so its listing error is reported.
fs::path first_existing(const std::vector<fs::path>& candidates) {
  for (const auto& folder : candidates) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
  }
  return candidates.empty() ? fs::path() : candidates.back();
}

void read_firefox(const fs::path& profiles, std::vector<BrowserBookmark>& out) {
  auto names = profile_folder_names(profiles);
  if (!names) {
    std::cerr << "FIREFOX_READ_ERR_READ_DIR: " << names.error() << '\n';
    return;
  }
  for (const auto& name : *names) {
    // The first matching entry in directory order is the one profile read: "ab12.default-release"
    // matches, "ab12.default" does not. Without a match nothing is read or logged.
    if (name.ends_with(".default-release")) return read_places_profile(profiles / name, {"firefox", "FIREFOX"}, out);
  }
}

void read_zen(const fs::path& profiles, std::vector<BrowserBookmark>& out) {
  auto names = profile_folder_names(profiles);
  if (!names) {
    std::cerr << "ZEN_READ_ERR_READ_DIR: " << names.error() << '\n';
    return;
  }
  // Returns a pointer into `names`, which stays unchanged until the function ends.
  auto first = [&names](auto matches) -> const std::string* {
    for (const auto& name : *names) {
      if (matches(name)) return &name;
    }
    return nullptr;
  };
  const std::string* profile = nullptr;
  // The channel counts before the directory order: a release profile wins even when an alpha
  // profile is listed first. The looser search below runs when none of the three endings is found.
  for (const char* channel : {".Default (release)", ".Default (beta)", ".Default (alpha)"}) {
    if (!profile) profile = first([channel](const std::string& name) { return name.ends_with(channel); });
  }
  if (!profile) profile = first([](const std::string& name) { return name.find(".Default (") != std::string::npos; });
  if (!profile || profile->empty()) {
    std::cerr << "ZEN_READ_ERR: No suitable profile found\n";
    return;
  }
  std::error_code ec;
  // Checked ahead of the copy so that the message can name the profile that was chosen.
  if (!fs::exists(profiles / *profile / "places.sqlite", ec)) {
    std::cerr << "ZEN_READ_ERR: places.sqlite not found in profile " << *profile << '\n';
    return;
  }
  read_places_profile(profiles / *profile, {"zen", "ZEN"}, out);
}

// ---- the document ----------------------------------------------------------

void add_bookmark_documents(const items::ItemIndexCells& cells, const std::vector<BrowserBookmark>& bookmarks) {
  const items::SearchFields* fields = cells.search_fields();
  items::IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) {
    std::cerr << "[integrations] bookmarks: " << (fields ? items::kIndexWriterMissing : items::kSearchFieldsMissing)
              << '\n';
    return;
  }
  // The documents are built before the lock is taken, so the writer is held just for deleting,
  // adding and committing.
  std::vector<sorvane::DefaultDocument> docs;
  docs.reserve(bookmarks.size());
  for (const auto& bookmark : bookmarks) docs.push_back(bookmark_document(*fields, bookmark));
  {
    std::unique_lock hold(writer->lock, kLockWait);
    if (!hold) return;
    // The bookmarks are replaced as a whole in this one commit: a run that
    // follows another (start-up, then a settings change whose own delete
    // came before the first run's commit) never leaves a bookmark twice.
    items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->kind, kBookmarkKind));
    items::add_documents_parallel(
        [&writer](sorvane::DefaultDocument doc) { return writer->writer.add_document(std::move(doc)); },
        std::move(docs), "ADD_BOOKMARK_INDEX_ERR: ");
    // The deletion and the additions take effect together here. A failure is logged, and the
    // reader is reloaded regardless.
    if (auto committed = writer->writer.commit(); !committed) {
      std::cout << "COMMIT_INDEX_ERR: " << committed.error().display() << '\n';
    }
  }
  // The writer's lock was released with the block above, so the two locks are not held at the same
  // time.
  if (auto* reader = cells.search_reader()) {
    std::unique_lock hold(reader->lock, kLockWait);
    if (hold) (void)reader->reader.reload();
  }
}

}  // namespace

// The abbreviation is made from b.title, since `title` has been moved from by then. The host is
// set when the address parses and has a non-empty one; otherwise bookmark_document adds no host
// word.
BrowserBookmark make_bookmark(std::string id, std::string title, std::string url, std::string_view browser) {
  BrowserBookmark b;
  b.id = std::move(id);
  b.title = std::move(title);
  b.source_browser = std::string(browser);
  b.url = std::move(url);
  b.abbreviation = items::lower_cased(items::capitals_and_digits(b.title));
  if (auto parsed = clipboard::parse_url(b.url); parsed && parsed->host() && !parsed->host()->empty()) {
    b.host = *parsed->host();
  }
  return b;
}

std::string host_domain_word(std::string_view host) {
  while (host.starts_with("http://")) host.remove_prefix(7);
  while (host.starts_with("https://")) host.remove_prefix(8);
  while (host.ends_with('/')) host.remove_suffix(1);
  host = host.substr(0, host.find('/'));
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    // Without a further dot the length is huge and substr cuts it to the rest of the host, so the
    // last label needs no case of its own.
    labels.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::string(labels.size() <= 2 ? labels.front() : labels[labels.size() - 2]);
}

// Several values go into the same field. For the title "My Project Plan" name_raw receives "my
// project plan", the normalized title, the host word if there is one, and then "project" and
// "plan", so a later word can match as a name too.
sorvane::DefaultDocument bookmark_document(const items::SearchFields& f, const BrowserBookmark& b) {
  const std::string lower = items::lower_cased(b.title);
  const std::string normalized = items::normalize_index_name(b.title);
  sorvane::DefaultDocument doc;
  doc.add_text(f.id, b.id);
  doc.add_text(f.icon, b.icon.value_or(""));
  doc.add_text(f.name_raw, lower);
  // Counted in bytes, so a title with accented letters gets a greater length than it has
  // characters.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(b.title.size()));
  doc.add_text(f.name_raw, normalized);
  doc.add_text(f.name, b.title);
  doc.add_text(f.path, b.url);
  // The type field carries the address as well, the same text as the path field.
  doc.add_text(f.type, b.url);
  doc.add_text(f.kind, b.kind);
  doc.add_text(f.abbrev, items::lower_cased(b.abbreviation));
  doc.add_text(f.source_browser, b.source_browser);
  doc.add_i64(f.usage, 2);
  if (b.host) doc.add_text(f.name_raw, host_domain_word(*b.host));
  for (const auto& phrase : files::name_suffix_phrases(normalized)) doc.add_text(f.words, phrase);
  // Skipped when it equals the normalized title, which name_raw already holds.
  if (auto stripped = items::strip_non_alphanumeric(b.title); stripped != normalized) doc.add_text(f.words, stripped);
  // The first word is left out because the whole lower-cased title begins with it. For "a  b" with
  // two blanks the pieces are "" and "b". A title without a blank adds nothing here.
  if (const auto blank = lower.find(' '); blank != std::string::npos) {
    // Every piece after the first, empty ones included.
    for (std::size_t start = blank + 1;;) {
      const std::size_t next = lower.find(' ', start);
      doc.add_text(f.name_raw, lower.substr(start, next == std::string::npos ? std::string::npos : next - start));
      if (next == std::string::npos) break;
      start = next + 1;
    }
  }
  return doc;
}

// Each key in the list must be known to find_browser, whose result is used without a check;
// enabled_setting points to the member of the settings to read. The returned views refer to string
// literals and so outlive the settings.
std::vector<std::string_view> enabled_browser_keys(const application_settings::ApplicationSettings& s) {
  // The order the browsers are read in.
  constexpr std::string_view kReadingOrder[] = {"safari",  "opera",   "chrome", "brave",  "edge",
                                                "firefox", "vivaldi", "orion",  "helium", "zen"};
  std::vector<std::string_view> on;
  for (const auto key : kReadingOrder) {
    if (s.*find_browser(key)->enabled_setting) on.push_back(key);
  }
  return on;
}

// Lists every entry, plain files included, in directory order; callers choose by name. A name that
// utf8_lossy would change is left out.
sorvane::Result<std::vector<std::string>> profile_folder_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return sorvane::err(ec.message());
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return sorvane::err(ec.message());
    auto name = it->path().filename().string();
    if (items::utf8_lossy(name) == name) names.push_back(std::move(name));
  }
  // After an error increment(ec) turns the iterator into the end one, so the loop stops without
  // reaching its own check. Without this line a half-read folder would pass as complete.
  if (ec) return sorvane::err(ec.message());
  return names;
}

// An unknown location gives an empty list, like a browser without bookmarks. Safari uses the first
// path, Chromium browsers every file that a pattern expands to, so several profiles add up, and
// the places browsers one folder and one profile in it.
std::vector<BrowserBookmark> read_browser_bookmarks(std::string_view key, const fs::path& home) {
  std::vector<BrowserBookmark> out;
  auto location = platform::bookmark_location(key, home);
  if (!location || location->paths.empty()) return out;
  switch (location->format) {
    case platform::BookmarkFormat::SafariPropertyList: return read_safari(location->paths.front());
    case platform::BookmarkFormat::ChromiumJson:
      for (const auto& pattern : location->paths) {
        for (const auto& file : platform::expand_profile_pattern(pattern)) read_chromium_file(file, key, out);
      }
      break;
    case platform::BookmarkFormat::Places:
      if (key == "zen") {
        read_zen(first_existing(location->paths), out);
      } else {
        read_firefox(first_existing(location->paths), out);
      }
      break;
  }
  return out;
}

void reindex_browsers(application_settings::SettingsCell& settings, const items::ItemIndexCells& cells,
                      const fs::path& home) {
  // The start-up run and a settings change may overlap: the second waits,
  // so neither indexes a bookmark twice.
  static std::mutex one_run;
  // Held for the whole run, file reading included, so a second caller may wait much longer than
  // kLockWait.
  std::lock_guard run(one_run);
  std::vector<std::string_view> keys;
  {
    // The block ends the settings lock before any bookmark file is read; `keys` does not refer
    // into the settings and stays valid.
    auto read = settings.read(kLockWait);
    if (!read) return;
    keys = enabled_browser_keys(**read);
  }
  std::vector<BrowserBookmark> bookmarks;
  // A browser that is switched off or cannot be read adds nothing, and since the indexed set is
  // replaced whole, its earlier bookmarks leave the index with this run.
  for (auto key : keys) {
    auto found = read_browser_bookmarks(key, home);
    bookmarks.insert(bookmarks.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  add_bookmark_documents(cells, bookmarks);
}

void reindex_browsers(application_settings::SettingsCell& settings) {
  auto home = platform::paths().home_dir();
  // An unknown home folder is passed on as an empty path; it does not end the run.
  reindex_browsers(settings, items::item_index_cells(), home ? *home : fs::path());
}

}  // namespace integrations
