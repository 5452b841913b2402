/*
 * Checks the reading of open browser tabs in layers: first the decoders on bytes and text built by
 * helpers, then the whole desktop state over a temporary home folder and faked windows, and last
 * the browser control on top of that state. Helpers write each store in the form a browser leaves
 * it, so a test goes from file on disk through the lookup to the tab or the error text expected.
 * Error texts are compared exactly in many places, so rewording a message breaks tests here.
 * StateFixture ties the parts together: profile files under its home, windows set by show(), and
 * the ids of the windows that were activated.
 */
#include "integrations/browser_state.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "integrations/browser_control.h"
#include "integrations/browser_names.h"
#include "integrations/browsers.h"
#include "integrations/chromium_state.h"
#include "integrations/firefox_session.h"
#include "mdb/mdb.h"
#include "platform/fake_app_opener.h"
#include "platform/fake_browser_scripting.h"
#include "runtime/local_http_server_test_support.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A session store as Firefox writes it: the header, then the JSON text as
// one LZ4 block.
std::string mozlz4(const std::string& text) {
  // LZ4_compressBound is the worst case for this input size, so the compression cannot run out of
  // room; the resize below then cuts the buffer to the bytes really written.
  std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))), '\0');
  const int n =
      LZ4_compress_default(text.data(), block.data(), static_cast<int>(text.size()), static_cast<int>(block.size()));
  block.resize(static_cast<std::size_t>(n));
  // The length is given because the last of the eight bytes is a NUL, which a string made from the
  // bare literal would lose.
  std::string file("mozLz40\0", 8);
  const auto size = static_cast<std::uint32_t>(text.size());
  // The size of the unpacked text goes in low byte first: 300, or 0x12c, becomes 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>((size >> shift) & 0xff);
  return file + block;
}

// The index counts from 1, so 2 means the second entry, the one holding `url` and `title`. A
// reader that took the first entry would answer the start page instead.
json tab(const std::string& url, const std::string& title, std::int64_t last_accessed = 0) {
  // An earlier page in the tab's history, and the members Firefox writes
  // that are not read.
  return {{"entries",
           json::array({{{"url", "https://start.example/"}, {"title", "Start"}, {"ID", 1}},
                        {{"url", url}, {"title", title}, {"children", json::array({{{"url", "about:blank"}}})}}})},
          {"index", 2},
          {"lastAccessed", last_accessed},
          {"formdata", {{"id", {{"q", "x"}}}}},
          {"image", "data:image/png;base64,AAAA"}};
}

// Two windows; the second is in front and shows its second tab.
json two_windows() {
  // Both selections count from 1 as well: selectedWindow 2 is the second window, and its selected
  // 2 is the tab titled Clip.
  return {{"version", json::array({"sessionrestore", 1})},
          {"windows", json::array({{{"tabs", json::array({tab("https://a.example/", "Alpha", 10)})}, {"selected", 1}},
                                   {{"tabs", json::array({tab("https://b.example/", "Beta", 20),
                                                          tab("http://127.0.0.1:8000/clip", "Clip", 30)})},
                                    {"selected", 2},
                                    {"_closedTabs", json::array()}}})},
          {"selectedWindow", 2},
          {"_closedWindows", json::array()}};
}

TEST(FirefoxSessionStore, ReadsTheShownPageOfEveryTab) {
  auto text = decode_mozlz4(mozlz4(two_windows().dump()));
  ASSERT_TRUE(text) << text.error();
  auto session = parse_session(*text);
  ASSERT_TRUE(session) << session.error();
  ASSERT_EQ(session->windows.size(), 2u);
  // The parsed session counts from 0 where the store counts from 1, so the 2 in the store comes
  // back as 1, for the window here and for its tab below.
  EXPECT_EQ(session->selected_window, 1u);
  const auto& front = session->windows[1];
  EXPECT_EQ(front.selected, 1u);
  EXPECT_EQ(front.tabs[1].url, "http://127.0.0.1:8000/clip");
  EXPECT_EQ(front.tabs[1].title, "Clip");
  EXPECT_EQ(front.tabs[1].last_accessed, 30);

  // An index out of range takes the newest page; a selection out of range
  // selects nothing.
  auto odd = parse_session(R"({"windows":[{"tabs":[{"entries":[{"url":"u1"},{"url":"u2"}],"index":7}],"selected":3}],
                               "selectedWindow":0})");
  // Values out of range are not errors. Index 7 with two entries falls back to the last, u2;
  // selected 3 with one tab and selectedWindow 0, which lies below the first window, both come
  // back as no selection.
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->windows[0].tabs[0].url, "u2");
  EXPECT_EQ(odd->windows[0].selected, std::nullopt);
  EXPECT_EQ(odd->selected_window, std::nullopt);
}

TEST(FirefoxSessionStore, BadFilesAreRefusedWithTheirReason) {
  const std::string good = mozlz4(two_windows().dump());
  std::string wrong_length = good;
  // Byte 8 is the low byte of the declared length, right after the eight bytes of the magic. The
  // block itself stays whole but unpacks to a length other than the declared one.
  wrong_length[8] = static_cast<char>(wrong_length[8] + 1);
  std::string huge = good;
  // The four bytes read as 0x7fffffff, or 2147483647, far above the cap of 268435456. The block
  // behind them is still the small valid one, so the refusal has to come from the declared length.
  huge.replace(8, 4, std::string("\xff\xff\xff\x7f", 4));
  // Twelve bytes keep the magic and the length intact, so the failure comes from the block. In LZ4
  // a run of 0xff bytes keeps lengthening a literal run whose bytes are not there.
  std::string garbage = good.substr(0, 12) + std::string(40, '\xff');
  const struct {
    std::string what;
    std::string file;
    std::string error;
  } cases[] = {
      {"plain JSON", two_windows().dump(), "not a session store"},
      {"empty", "", "not a session store"},
      {"header cut", good.substr(0, 10), "truncated"},
      {"block cut short", good.substr(0, good.size() / 2), "damaged LZ4 block"},
      {"another length", wrong_length, "truncated"},
      {"unpacks past the cap", huge, "unpacks to more than 268435456 bytes"},
      {"not an LZ4 block", garbage, "damaged LZ4 block"},
  };
  // The error is read only once the result is known to have failed, and `what` names the case in
  // the output. Ten bytes hold the magic and half of the length, hence "truncated" and not "not a
  // session store".
  for (const auto& c : cases) {
    auto text = decode_mozlz4(c.file);
    ASSERT_FALSE(text) << c.what;
    EXPECT_EQ(text.error(), c.error) << c.what;
  }
  // Text that is not JSON, or JSON of another shape.
  EXPECT_FALSE(parse_session(R"({"windows":[{"tabs":[)"));
  EXPECT_FALSE(parse_session("[1, 2]"));
}

TEST(FirefoxProfiles, TheInstallationsProfileComesFirstAndNoneClimbsOut) {
  const fs::path root = "/home/ada/.mozilla/firefox";
  const std::string ini =
      "[Profile1]\nName=work\nIsRelative=1\nPath=w0rk.work\n\n"
      "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n\n"
      "[Profile2]\nName=escape\nIsRelative=1\nPath=../../escape\n\n"
      "[Profile3]\nName=elsewhere\nIsRelative=0\nPath=/data/ff\n\n"
      "[Install4F96D1932A9F858E]\nDefault=xyz.default-release\nLocked=1\n\n"
      "[General]\nStartWithLastProfile=1\nVersion=2\n";
  // The order is the Install section's default, then the profile marked Default=1, then the rest
  // as the file lists them. The relative path that climbs out with ../ is dropped, while /data/ff
  // stays because IsRelative=0 declares it absolute. The Install default counts even though no
  // Profile section names it.
  EXPECT_EQ(profiles_from_ini(ini, root), (std::vector<fs::path>{root / "xyz.default-release", root / "abc.default",
                                                                 root / "w0rk.work", "/data/ff"}));
  EXPECT_TRUE(profiles_from_ini("", root).empty());
}

TEST(BrowserNames, DesktopNamesAndWindowTitles) {
  EXPECT_EQ(browser_key_of("Firefox ESR"), "firefox");
  EXPECT_EQ(browser_key_of("firefox-esr"), "firefox");
  EXPECT_EQ(browser_key_of("Chromium"), "chromium");
  EXPECT_EQ(browser_key_of("Google-chrome"), "chrome");
  EXPECT_EQ(browser_key_of("Brave-browser"), "brave");
  // No key is a normal answer for a name that is not handled here, be it another browser or
  // another program.
  EXPECT_EQ(browser_key_of("Safari"), std::nullopt);
  EXPECT_EQ(browser_key_of("xterm"), std::nullopt);

  const struct {
    std::string key, window_title;
    std::optional<std::string> page;
  } cases[] = {
      {"firefox", "Clip \u2014 Mozilla Firefox", "Clip"},
      {"firefox", "Clip - Mozilla Firefox", "Clip"},
      {"firefox", "Clip \u2014 Mozilla Firefox Private Browsing", "Clip"},
      {"firefox", "A - B \u2014 Firefox Developer Edition", "A - B"},
      {"firefox", "Mozilla Firefox", std::nullopt},
      {"chromium", "News - Chromium", "News"},
      {"chrome", "Mail - Audio playing - Google Chrome", "Mail"},
      {"brave", "Brave Search - Brave - Work", "Brave Search"},
      {"edge", "Docs - Microsoft\u200b Edge", "Docs"},
      {"vivaldi", "Untitled page", "Untitled page"},
  };
  // What is cut is the browser's ending, with any state or profile name around it: "Brave Search -
  // Brave - Work" keeps the leading "Brave Search", and "A - B" keeps its own dash. A title that
  // is nothing but the browser's name has no page, and one without a known ending is returned
  // whole.
  for (const auto& c : cases) EXPECT_EQ(page_title(c.key, c.window_title), c.page) << c.window_title;
}

// A History database with the browser's own columns.
void make_history(const fs::path& path, const std::vector<std::tuple<std::string, std::string, std::int64_t>>& visits) {
  // The ASSERT macros return from the function they stand in, so this helper has to be void, and a
  // failure here ends the helper but not the test that called it.
  auto db = mdb::Connection::open(path);
  ASSERT_TRUE(db) << db.error().message;
  const std::string schema =
      "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
      "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR, "
      "visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, "
      "last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);"
      "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, visit_time INTEGER NOT NULL, "
      "from_visit INTEGER, transition INTEGER DEFAULT 0 NOT NULL, segment_id INTEGER, "
      "visit_duration INTEGER DEFAULT 0 NOT NULL, incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL, "
      "opener_visit INTEGER, originator_cache_guid TEXT, originator_visit_id INTEGER, originator_from_visit INTEGER, "
      "originator_opener_visit INTEGER, is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL, "
      "consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL, external_referrer_url TEXT, "
      "visited_link_id INTEGER, app_id TEXT);"
      "CREATE INDEX urls_url_index ON urls (url);"
      "CREATE INDEX visits_url_index ON visits (url);"
      "CREATE INDEX visits_time_index ON visits (visit_time);"
      "INSERT INTO meta VALUES('version', '67');";
  // Each statement runs on its own. Splitting at every semicolon works while no literal in the
  // schema contains one, and text after the last semicolon would be skipped, so the schema has to
  // end with one.
  for (std::size_t start = 0, end; (end = schema.find(';', start)) != std::string::npos; start = end + 1) {
    auto made = db->execute(schema.substr(start, end - start));
    ASSERT_TRUE(made) << made.error().message;
  }
  for (const auto& [url, title, time] : visits) {
    // An address gets one row in urls however often it is visited, and that row keeps the time of
    // the first visit given. For old.example, listed with 100 and 200, last_visit_time stays 100
    // and the visit at 200 is found in visits alone.
    auto insert = db->prepare(
        "INSERT INTO urls(url, title, visit_count, last_visit_time) SELECT ?1, ?2, 0, ?3 "
        "WHERE NOT EXISTS (SELECT 1 FROM urls WHERE url = ?1)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind_text(1, url));
    ASSERT_TRUE(insert->bind_text(2, title));
    ASSERT_TRUE(insert->bind_int(3, time));
    ASSERT_TRUE(insert->run());
    // Here url is the id of the row in urls, not the address, so this insert has to follow the one
    // above.
    auto visit = db->prepare("INSERT INTO visits(url, visit_time) SELECT id, ?2 FROM urls WHERE url = ?1");
    ASSERT_TRUE(visit);
    ASSERT_TRUE(visit->bind_text(1, url));
    ASSERT_TRUE(visit->bind_int(2, time));
    ASSERT_TRUE(visit->run());
  }
}

struct TempHome {
  fs::path root;
  TempHome() {
    // mkdtemp replaces the six X's in place with the name it chose, so it needs a writable buffer
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "browser-state-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ec;
    // The error_code form reports a failure without throwing, which matters inside a destructor.
    fs::remove_all(root, ec);
  }
  void write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((root / relative).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next line of a test reads it. A file already there is replaced.
    std::ofstream(root / relative, std::ios::binary) << bytes;
  }
};

TEST(ChromiumHistory, TheMostRecentVisitOfTheTitle) {
  TempHome home;
  const fs::path history = home.root / "History";
  // The title News has visits at 100, 200 and 300, so 300 wins. Other at 400 shows that the title
  // counts and not just the newest visit, and the row at 200 is inserted last, so the order of
  // insertion cannot decide either.
  make_history(history, {{"https://old.example/news", "News", 100},
                         {"https://new.example/news", "News", 300},
                         {"https://other.example/", "Other", 400},
                         {"https://old.example/news", "News", 200}});
  HistoryTitles titles;
  EXPECT_EQ(*titles.address_of(history, "News"), "https://new.example/news");
  // A title without a visit is a successful result holding no address, not an error; the star
  // unwraps the result and leaves the empty optional.
  EXPECT_EQ(*titles.address_of(history, "Nothing like it"), std::nullopt);

  // The browser holds its database locked while it runs: the copy is read.
  auto browser = mdb::Connection::open(history);
  ASSERT_TRUE(browser);
  // The transaction stays open with its update uncommitted, so the lookup below must still find
  // the old title Other while the lock is held.
  for (const char* step : {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE",
                           "UPDATE urls SET title = 'Changed' WHERE title = 'Other'"}) {
    auto done = browser->execute(step);
    ASSERT_TRUE(done) << step << ": " << done.error().message;
  }
  // A new object, so the answer cannot come from anything `titles` kept from the lookups before
  // the lock.
  HistoryTitles fresh;
  auto locked = fresh.address_of(history, "Other");
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_EQ(*locked, "https://other.example/");
}

TEST(ChromiumHistory, DamagedOrForeignDatabasesAnswerAnError) {
  TempHome home;
  home.write("damaged/History", std::string(8192, 'x'));
  {
    // The block closes this connection before the lookups. The database is valid but foreign: its
    // urls table has no title column, and there is no visits table.
    auto other = mdb::Connection::open(home.root / "History");
    ASSERT_TRUE(other && other->execute("CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT)"));
  }
  HistoryTitles titles;
  EXPECT_FALSE(titles.address_of(home.root / "damaged" / "History", "News"));
  EXPECT_FALSE(titles.address_of(home.root / "History", "News"));
  EXPECT_FALSE(titles.address_of(home.root / "missing" / "History", "News"));
}

// The desktop's windows as a test sets them.
class FakeWindowTitles : public platform::WindowTitles {
 public:
  // Empty until a test sets it, which stands for a desktop with no front window.
  std::optional<platform::TitledWindow> front_window;
  std::vector<platform::TitledWindow> windows;
  std::optional<platform::TitledWindow> front() override { return front_window; }
  std::vector<platform::TitledWindow> stacked() override { return windows; }
};

struct StateFixture {
  TempHome home;
  FakeWindowTitles windows;
  std::vector<unsigned long> activated;
  // The state is declared last because it is built from the members above and holds a callback
  // that captures `this`. It is thus created after them and destroyed before them, and a fixture
  // must not be copied or moved.
  std::unique_ptr<BrowserState> state =
      desktop_browser_state({home.root, windows, [this](unsigned long window) { activated.push_back(window); }});

  void firefox_profile(const json& session) {
    home.write(".mozilla/firefox/profiles.ini",
               "[Profile0]\nName=default-release\nIsRelative=1\nPath=p1.default-release\nDefault=1\n");
    // The folder has to match the Path in profiles.ini above. A second call replaces the store,
    // which is how a test plays a browser saving its session again.
    home.write(".mozilla/firefox/p1.default-release/sessionstore-backups/recovery.jsonlz4", mozlz4(session.dump()));
  }
  void show(unsigned long id, const std::string& app_class, const std::string& title) {
    platform::TitledWindow w{id, "Navigator", app_class, title};
    // Windows pile up in the list, and the one shown last is also the front window; earlier ones
    // stay available to raise.
    windows.windows.push_back(w);
    windows.front_window = w;
  }
};

TEST(DesktopBrowserState, FirefoxsFrontTabIsTheTabItsWindowShows) {
  StateFixture f;
  EXPECT_EQ(f.state->readable("firefox").error(), "No Firefox profile found");
  EXPECT_EQ(f.state->front_tab("firefox").error(), "No Firefox profile found");
  f.firefox_profile(two_windows());
  EXPECT_TRUE(f.state->readable("firefox"));

  // Without a window to ask, the store's own front tab.
  EXPECT_EQ(*f.state->front_tab("firefox"), "http://127.0.0.1:8000/clip");
  // The store still names Clip as the front tab, but the window's title says Alpha, and the title
  // decides.
  f.show(7, "firefox-esr", "Alpha \u2014 Mozilla Firefox");
  EXPECT_EQ(*f.state->front_tab("firefox"), "https://a.example/");
  f.show(8, "firefox-esr", "Beta \u2014 Mozilla Firefox");
  EXPECT_EQ(*f.state->front_tab("firefox"), "https://b.example/");
  // A title no tab has: no front tab rather than another tab's address.
  f.show(9, "firefox-esr", "Opened a moment ago \u2014 Mozilla Firefox");
  EXPECT_EQ(f.state->front_tab("firefox").error(), "no tab titled \"Opened a moment ago\" in the session store");

  // The store rewritten: read again, not the copy kept.
  json later = two_windows();
  // The title that just failed now belongs to a tab. Window 9 is still in front, so the answer can
  // change only if the rewritten store is read.
  later["windows"][1]["tabs"].push_back(tab("https://c.example/", "Opened a moment ago"));
  f.firefox_profile(later);
  EXPECT_EQ(*f.state->front_tab("firefox"), "https://c.example/");

  // A damaged store answers its reason.
  f.home.write(".mozilla/firefox/p1.default-release/sessionstore-backups/recovery.jsonlz4", "mozLz40");
  // The seven bytes written lack the NUL that ends the magic. The message begins with a path that
  // differs on each run, so only its end is looked for.
  EXPECT_NE(f.state->front_tab("firefox").error().find("recovery.jsonlz4: not a session store"), std::string::npos);
}

TEST(DesktopBrowserState, TabsAndTheWindowThatHoldsThem) {
  StateFixture f;
  f.firefox_profile(two_windows());
  f.show(1, "firefox", "Alpha \u2014 Mozilla Firefox");
  f.show(2, "firefox", "Clip \u2014 Mozilla Firefox");
  f.show(3, "XTerm", "ada@host: ~");
  auto tabs = f.state->tabs("firefox");
  ASSERT_TRUE(tabs) << tabs.error();
  // The windows are flattened in the order of the store: Alpha, then Beta and Clip.
  ASSERT_EQ(tabs->size(), 3u);
  EXPECT_EQ((*tabs)[1].url, "https://b.example/");
  EXPECT_EQ((*tabs)[1].shown_title, "Clip");
  // A background tab: the window showing its neighbour comes forward.
  ASSERT_TRUE(f.state->raise("firefox", (*tabs)[1]));
  // Alpha is the tab its own window shows, so window 1 is found by that title. Beta was found
  // through its shown_title, Clip, which gives window 2 first in the list below, although the
  // terminal is in front.
  ASSERT_TRUE(f.state->raise("firefox", (*tabs)[0]));
  EXPECT_EQ(f.activated, (std::vector<unsigned long>{2, 1}));
  EXPECT_EQ(f.state->raise("chromium", (*tabs)[0]).error(), "no window of Chromium");
  EXPECT_EQ(f.state->tabs("safari").error(), "Safari's tabs cannot be read on this system");
}

// A session file as the browser appends it: the header, then commands.
struct SessionFile {
  // Eight bytes with the length given, since the version number, 3 with its low byte first,
  // contains NULs.
  std::string bytes{"SNSS\x03\0\0\0", 8};
  static std::string i32(std::int32_t v) {
    std::string out;
    // The value is made unsigned before the shift so that a negative number has plain bytes: -1
    // gives ff ff ff ff.
    for (int shift = 0; shift < 32; shift += 8)
      out += static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xff);
    return out;
  }
  // Fills up to a multiple of four with NULs, as a pickle aligns its fields: an address of 18
  // bytes takes 20, one of 20 stays as it is.
  static std::string padded(std::string s) {
    while (s.size() % 4) s += '\0';
    return s;
  }
  void command(int id, const std::string& payload) {
    // The size covers the id byte and the payload but not its own two bytes: a pair has 8 bytes of
    // payload, so it starts 09 00 and then the id. Two bytes hold at most 65535, so a payload may
    // have up to 65534 bytes.
    const std::size_t size = payload.size() + 1;
    bytes += static_cast<char>(size & 0xff);
    bytes += static_cast<char>(size >> 8);
    bytes += static_cast<char>(id);
    bytes += payload;
  }
  void pair(int id, std::int32_t a, std::int32_t b) { command(id, i32(a) + i32(b)); }
  // A page of a tab: a pickle with the tab, the page's index, its address,
  // its title in UTF-16 and more that is not read.
  void page(std::int32_t tab, std::int32_t index, const std::string& url, const std::u16string& title) {
    // Each UTF-16 unit goes in low byte first. A character outside the basic plane, such as an
    // emoji, takes two units.
    std::string utf16;
    for (char16_t c : title) {
      utf16 += static_cast<char>(c & 0xff);
      utf16 += static_cast<char>(c >> 8);
    }
    // The lengths are those before padding, and the title's counts UTF-16 units, not bytes: "News"
    // is written as 4 followed by 8 bytes. The order of the fields is the format, so a change here
    // has to match the reader.
    const std::string body = i32(tab) + i32(index) + i32(static_cast<std::int32_t>(url.size())) + padded(url) +
                             i32(static_cast<std::int32_t>(title.size())) + padded(utf16) + i32(0) + i32(7);
    command(6, i32(static_cast<std::int32_t>(body.size())) + body);
  }
};

TEST(DesktopBrowserState, SnapAndFlatpakProfilesAreRead) {
  for (const std::string root :
       {"snap/firefox/common/.mozilla/firefox", ".var/app/org.mozilla.firefox/.mozilla/firefox"}) {
    SCOPED_TRACE(root);
    // A new home for each root, so a profile from the round before cannot give the answer.
    StateFixture f;
    f.home.write(root + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\nDefault=1\n");
    f.home.write(root + "/p1.default/sessionstore-backups/recovery.jsonlz4", mozlz4(two_windows().dump()));
    EXPECT_TRUE(f.state->readable("firefox"));
    EXPECT_EQ(*f.state->front_tab("firefox"), "http://127.0.0.1:8000/clip");
  }
  for (const std::string root : {"snap/chromium/common/chromium", ".var/app/org.chromium.Chromium/config/chromium"}) {
    SCOPED_TRACE(root);
    StateFixture f;
    fs::create_directories(f.home.root / root / "Default");
    make_history(f.home.root / root / "Default/History", {{"https://news.example/", "News", 5}});
    EXPECT_TRUE(f.state->readable("chromium"));
    f.show(4, "Chromium", "News - Chromium");
    EXPECT_EQ(*f.state->front_tab("chromium"), "https://news.example/");
  }
}

TEST(DesktopBrowserState, ChromiumFromHistoryOrItsDebuggingPort) {
  StateFixture f;
  EXPECT_EQ(f.state->readable("chromium").error(), "No Chromium profile found");
  fs::create_directories(f.home.root / ".config/chromium/Default");
  make_history(f.home.root / ".config/chromium/Default/History", {{"https://news.example/", "News", 5}});
  EXPECT_TRUE(f.state->readable("chromium"));
  f.show(4, "Chromium", "News - Chromium");
  EXPECT_EQ(*f.state->front_tab("chromium"), "https://news.example/");
  f.show(5, "Chromium", "Unvisited - Chromium");
  EXPECT_EQ(f.state->front_tab("chromium").error(), "no visit titled \"Unvisited\"");
  // The history is enough for readable() and front_tab(), but it cannot tell which pages are still
  // open, so tabs() fails without a port or a session file.
  EXPECT_EQ(f.state->tabs("chromium").error(), "no session file of Chromium found");

  // Started with a debugging port: its page list, asked on 127.0.0.1.
  runtime::testing::LocalHttpServer server;
  // The service worker shares the title of the first page, so the entries have to be filtered by
  // type: two tabs remain, and the front tab is the page's address.
  server.route("/json/list", runtime::testing::LocalHttpServer::ok(
                                 "application/json",
                                 R"([{"type":"page","url":"https://new.example/","title":"Unvisited"},
                                     {"type":"service_worker","url":"https://sw.example/","title":"Unvisited"},
                                     {"type":"page","url":"https://news.example/","title":"News"}])"));
  const std::string address = server.url("/");
  // Takes the digits between the last colon and the closing slash: with 22 characters and the
  // colon at 16, that is 22 - 16 - 2 = 4 digits from 17 on.
  const std::string port = address.substr(address.rfind(':') + 1, address.size() - address.rfind(':') - 2);
  f.home.write(".config/chromium/DevToolsActivePort", port + "\n/devtools/browser/1234\n");
  // The window still shows the title that had no visit in the history, so this address can come
  // only from the port.
  EXPECT_EQ(*f.state->front_tab("chromium"), "https://new.example/");
  auto tabs = f.state->tabs("chromium");
  ASSERT_TRUE(tabs) << tabs.error();
  ASSERT_EQ(tabs->size(), 2u);
  EXPECT_EQ((*tabs)[1].url, "https://news.example/");

  EXPECT_EQ(debugging_port("9222\n/devtools/browser/x"), 9222);
  // Without the port, the profile's session file.
  fs::remove(f.home.root / ".config/chromium/DevToolsActivePort");
  SessionFile file;
  // Two commands are enough for a tab: it is placed in a window and given a page. Nothing selects
  // a page or a tab here, and the tab is listed all the same.
  file.pair(0, 1, 10);
  file.page(10, 0, "https://news.example/", u"News");
  f.home.write(".config/chromium/Default/Sessions/Session_13350000000000000", file.bytes);
  tabs = f.state->tabs("chromium");
  ASSERT_TRUE(tabs) << tabs.error();
  ASSERT_EQ(tabs->size(), 1u);
  EXPECT_EQ((*tabs)[0].url, "https://news.example/");
  // The first line has to be a whole number from 1 to 65535; 65536 is one too many, and "92x22" is
  // not read as 92.
  for (const char* bad : {"", "0\n", "65536\n", "92x22\n", "-1\n"}) EXPECT_EQ(debugging_port(bad), std::nullopt) << bad;
}

TEST(ChromiumSessionFile, TheOpenTabsOfEachWindow) {
  SessionFile f;
  f.pair(0, 1, 10);  // tab 10 in window 1
  f.pair(0, 1, 11);
  f.pair(2, 10, 1);  // tab 10 second in its window
  // Tab 11 was added after tab 10 but gets position 0, so it has to come first in the result.
  f.pair(2, 11, 0);
  f.page(10, 0, "https://a.example/", u"A");
  f.page(10, 1, "https://b.example/", u"B \u00e9t\u00e9 \U0001F600");
  f.page(10, 2, "https://gone.example/", u"Gone");
  f.pair(5, 10, 2);  // pages from 2 on cut
  // Page 1 is the current one of tab 10, so of its pages b.example is the answer, neither the
  // earlier a.example nor the page that was cut.
  f.pair(7, 10, 1);
  f.page(11, 0, "https://c.example/", u"C");
  f.pair(8, 1, 1);   // the window shows its second tab: tab 10
  f.pair(0, 2, 12);  // a window closed with its tab
  f.page(12, 0, "https://closed.example/", u"Closed");
  // Command 17 closes a window and command 16 below a tab; the id comes first in the payload of
  // both.
  f.command(17, SessionFile::i32(2) + SessionFile::i32(0) + std::string(8, '\0'));
  f.pair(0, 1, 13);  // a tab closed
  f.page(13, 0, "https://shut.example/", u"Shut");
  f.command(16, SessionFile::i32(13) + SessionFile::i32(0) + std::string(8, '\0'));
  // The size says 64 bytes but two follow, as when the file is read during a write. Such a tail
  // has to end the reading without failing it or losing the tabs before it.
  f.bytes += std::string("\x40\x00\x06\x01", 4);  // the command being written
  auto tabs = session_file_tabs(f.bytes);
  ASSERT_TRUE(tabs) << tabs.error();
  // Four tabs were written; 12 went with its window and 13 was closed, which leaves 11 and 10.
  ASSERT_EQ(tabs->size(), 2u);
  EXPECT_EQ((*tabs)[0].url, "https://c.example/");
  EXPECT_FALSE((*tabs)[0].shown);
  EXPECT_EQ((*tabs)[1].url, "https://b.example/");
  EXPECT_EQ((*tabs)[1].title, "B \u00e9t\u00e9 \U0001F600");
  EXPECT_TRUE((*tabs)[1].shown);
  // The hidden tab carries the title of the tab its window shows, which is what raise() needs to
  // find the window.
  EXPECT_EQ((*tabs)[0].shown_title, (*tabs)[1].title);

  EXPECT_EQ(session_file_tabs(std::string("SNSS\x02\0\0\0", 8)).error(),
            "a session file of version 2 (encrypted or unknown)");
  EXPECT_EQ(session_file_tabs("{}").error(), "not a session file");
}

// The browser control over a state: the permission answers, the front tab's
// one line when there is none, and tab reuse by raising the window.
TEST(BrowserControlOverState, AnswersAndReusesTabs) {
  StateFixture f;
  platform::FakeBrowserScripting scripting;
  platform::FakeAppOpener opener;
  // The control gets a plain pointer to the state, which the fixture owns, so the fixture is
  // declared first and outlives it.
  BrowserControl control{scripting, opener, f.state.get()};

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(active_tab_url(control, "Firefox ESR"), std::nullopt);
  // The capture holds all that went to stderr since it began, so this also proves that one line is
  // printed and no more. It names the browser as the caller did, not by its key.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no front tab for Firefox ESR: No Firefox profile found\n");

  f.firefox_profile(two_windows());
  f.show(1, "firefox", "Clip \u2014 Mozilla Firefox");
  EXPECT_EQ(active_tab_url(control, "Firefox ESR"), "http://127.0.0.1:8000/clip");
  EXPECT_TRUE(browser_app_names("Firefox ESR"));
  EXPECT_EQ(browser_key_from_app_name("firefox-esr"), "firefox");

  f.show(2, "firefox", "Alpha \u2014 Mozilla Firefox");
  open_url_matching_tab(control, {{"current_browser", "firefox"}, {"path", "https://www.b.example"}});
  EXPECT_EQ(f.activated, std::vector<unsigned long>{1});
  open_url_matching_tab(control, {{"current_browser", "firefox"}, {"path", "https://d.example/"}});
  // A tab at match_upto_url is open, yet the final_url is a different page, and the call expected
  // below hands it to the opener.
  open_url_matching_tab(control, {{"current_browser", "firefox"},
                                  {"kind", "Superlink"},
                                  {"final_url", "https://a.example/new"},
                                  {"match_upto_url", "https://a.example/"}});
  EXPECT_EQ(opener.calls(),
            (std::vector<std::string>{"named Firefox https://d.example/", "named Firefox https://a.example/new"}));
  // With a state present, neither reading the front tab nor reusing a tab has run a script.
  EXPECT_TRUE(scripting.scripts().empty());
}

}  // namespace
}  // namespace integrations
