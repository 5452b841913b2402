/*
 * Checks bookmark reading and indexing against browser files built on the fly in temporary home
 * folders, so no real profile is touched. Fixture writers at the top produce the property lists,
 * JSON files and places databases; the reader tests pass the folder to read_browser_bookmarks and
 * compare rows as well as the exact messages printed. The document tests need no files and compare
 * the index fields as ordered text lines. The last group runs reindex_browsers on a test index and
 * searches it afterwards, covering failed reads, concurrent runs, a writer lock that is held and
 * the setting that triggers a run. A database or lock that a test keeps open is part of its
 * scenario, so its lifetime matters.
 */
#include "integrations/bookmarks.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "application_settings/application_settings.h"
#include "items/item_index_test_support.h"
#include "mdb/mdb.h"
#include "platform/temp_tree_test_support.h"
#include "settings/setting_subscriptions.h"
#include "settings/update_app_setting.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using items::test_support::doc_lines;
using nlohmann::json;
using platform::testing_support::TempTree;

// (id, title, url, source) of each bookmark.
using Row = std::tuple<std::string, std::string, std::string, std::string>;
// Keeps just the four fields the reader tests compare, in reading order. The derived ones, such as
// host and abbreviation, are covered by the document tests instead.
std::vector<Row> rows_of(const std::vector<BrowserBookmark>& bookmarks) {
  std::vector<Row> rows;
  for (const auto& b : bookmarks) rows.emplace_back(b.id, b.title, b.url, b.source_browser);
  return rows;
}

// ---- fixture writers ---------------------------------------------------------

plist_t text(const char* value) { return plist_new_string(value); }
// The dictionary takes ownership of each value set into it, so nested calls build one tree that is
// released by freeing its root. A node must therefore not be put into two containers or freed
// separately.
plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> members) {
  plist_t d = plist_new_dict();
  for (const auto& [key, value] : members) plist_dict_set_item(d, key, value);
  return d;
}
// Appended items belong to the array afterwards, as with dict, and keep the order of the list,
// which the Safari test relies on.
plist_t array(std::initializer_list<plist_t> items) {
  plist_t a = plist_new_array();
  for (plist_t item : items) plist_array_append_item(a, item);
  return a;
}
// The title sits one level down, in URIDictionary, while the address is directly on the leaf; a
// reader has to look in both places to fill a row.
plist_t safari_leaf(const char* uuid, const char* title, const char* url) {
  return dict({{"WebBookmarkType", text("WebBookmarkTypeLeaf")},
               {"WebBookmarkUUID", text(uuid)},
               {"URLString", text(url)},
               {"URIDictionary", dict({{"title", text(title)}})}});
}
// Writes `root` as a binary property list and frees it.
void write_binary_plist(const fs::path& path, plist_t root) {
  // plist_to_bin allocates the buffer and reports its length. The bytes are binary and may contain
  // zeros, so the write uses that length, and the buffer is released separately from the tree.
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(root);
}

json chromium_link(const std::string& guid, const std::string& name) {
  return {{"type", "url"}, {"guid", guid}, {"name", name}, {"url", "https://" + name + ".example/"}};
}
// Has no "url" member, so an address reported for a folder has to come from the reader itself.
json chromium_folder(const std::string& guid, const std::string& name, json children) {
  return {{"type", "folder"}, {"guid", guid}, {"name", name}, {"children", std::move(children)}};
}
// A "Bookmarks" file whose bar holds one link named `tag`.
std::string chromium_bar(const std::string& tag) {
  return json{{"roots", {{"bookmark_bar", {{"children", json::array({chromium_link(tag, tag)})}}}}}}.dump();
}

// A places database with one bookmark per (guid, title, url); a folder row
// (type 2) and a bookmark whose place has no url are left out by the reader.
void write_places(mdb::Connection& db, const std::vector<Row>& bookmarks) {
  // The ASSERT macros return from the current function only, which is why these helpers return
  // void. A failure here is recorded, but the calling test carries on.
  ASSERT_TRUE(db.execute("CREATE TABLE IF NOT EXISTS moz_places (id INTEGER PRIMARY KEY, url TEXT)"));
  ASSERT_TRUE(db.execute(
      "CREATE TABLE IF NOT EXISTS moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, title TEXT, "
      "guid TEXT)"));
  ASSERT_TRUE(db.execute("INSERT INTO moz_bookmarks (type, fk, title, guid) VALUES (2, NULL, 'menu', 'folder')"));
  // The fixed id 999 can be inserted once per database, so this helper must not be run twice on
  // the same one. SQLite then numbers new places from the largest id, so the first bookmark's
  // place gets 1000.
  ASSERT_TRUE(db.execute("INSERT INTO moz_places (id, url) VALUES (999, NULL)"));
  ASSERT_TRUE(db.execute("INSERT INTO moz_bookmarks (type, fk, title, guid) VALUES (1, 999, 'no url', 'nourl')"));
  // The fourth member of a row, the source browser, is not stored in a places database; callers
  // leave it empty and the reader fills it in.
  for (const auto& [guid, title, url, unused] : bookmarks) {
    auto place = db.prepare("INSERT INTO moz_places (url) VALUES (?1)");
    ASSERT_TRUE(place);
    ASSERT_TRUE(place->bind_text(1, url));
    ASSERT_TRUE(place->run());
    auto mark = db.prepare("INSERT INTO moz_bookmarks (type, fk, title, guid) VALUES (1, ?1, ?2, ?3)");
    ASSERT_TRUE(mark);
    // Links the bookmark to the place inserted just above. The id has to be taken before this
    // statement runs, because that insert changes the connection's last row id.
    ASSERT_TRUE(mark->bind_int(1, db.last_insert_rowid()));
    // An empty title is stored as NULL rather than as an empty text, so the reader has to turn a
    // missing title into "" (row g2 in the Firefox test).
    if (title.empty()) {
      ASSERT_TRUE(mark->bind_null(2));
    } else {
      ASSERT_TRUE(mark->bind_text(2, title));
    }
    ASSERT_TRUE(mark->bind_text(3, guid));
    ASSERT_TRUE(mark->run());
  }
}
// The connection is local and ends with the function, so the reader meets a database no one has
// open. The test of a held database opens its own connection instead.
void write_places_file(const fs::path& path, const std::vector<Row>& bookmarks) {
  fs::create_directories(path.parent_path());
  auto db = mdb::Connection::open(path);
  ASSERT_TRUE(db);
  write_places(*db, bookmarks);
}

// Reads the file unchanged, in binary mode; a file that cannot be opened gives an empty string, so
// a comparison needs a separate check that there was content.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---- the document ------------------------------------------------------------

TEST(BookmarkDocument, EveryFieldInOrder) {
  const auto schema = items::build_item_schema();
  const auto fields = items::resolve_search_fields(schema);
  // Each stored value becomes one "field=value" line in document order, so the expected lists pin
  // the order of fields and repeated fields, not just their presence.
  auto lines = [&](const BrowserBookmark& b) { return doc_lines(bookmark_document(fields, b), schema); };

  // The capitals G, H and D give "ghd", and the title has 11 characters. After usage come the
  // domain word of docs.github.com, the title without its blank, and the pieces after the first
  // word, here just "docs". Two words give no suffix phrases.
  EXPECT_EQ(lines(make_bookmark("g1", "GitHub Docs", "https://docs.github.com/en", "chrome")),
            (std::vector<std::string>{
                "id=g1", "icon=", "name_raw=github docs", "name_length=11", "name_raw=github docs", "name=GitHub Docs",
                "path=https://docs.github.com/en", "type=https://docs.github.com/en", "kind=Bookmark", "abbrev=ghd",
                "source_browser=chrome", "usage=2", "name_raw=github", "words=githubdocs", "name_raw=docs"}));
  // No host; three words give suffix phrases; a doubled and a trailing blank
  // give empty pieces; the stripped form equal to the normalised one is left
  // out.
  EXPECT_EQ(lines(make_bookmark("", "My  Big Plan 2 ", "Bookmark folder", "brave")),
            (std::vector<std::string>{"id=",
                                      "icon=",
                                      "name_raw=my  big plan 2 ",
                                      "name_length=15",
                                      "name_raw=my big plan 2 ",
                                      "name=My  Big Plan 2 ",
                                      "path=Bookmark folder",
                                      "type=Bookmark folder",
                                      "kind=Bookmark",
                                      "abbrev=mbp2",
                                      "source_browser=brave",
                                      "usage=2",
                                      "words=big plan 2",
                                      "words=plan 2",
                                      "words=mybigplan2",
                                      "name_raw=",
                                      "name_raw=big",
                                      "name_raw=plan",
                                      "name_raw=2",
                                      "name_raw="}));
  // The shortest document: no capitals or digits leave abbrev empty, mailto has no host and so
  // adds no domain word, and a single word has no later pieces. Nothing follows usage.
  EXPECT_EQ(lines(make_bookmark("x", "readme", "mailto:a@b.example", "safari")),
            (std::vector<std::string>{"id=x", "icon=", "name_raw=readme", "name_length=6", "name_raw=readme",
                                      "name=readme", "path=mailto:a@b.example", "type=mailto:a@b.example",
                                      "kind=Bookmark", "abbrev=", "source_browser=safari", "usage=2"}));
}

TEST(BookmarkDocument, HostAndDomainWord) {
  // URL parsing lower-cases the host and drops the scheme, port and path. The two cases below have
  // no host: one text does not parse as a URL, and a file address with three slashes has an empty
  // host.
  EXPECT_EQ(make_bookmark("", "", "HTTPS://Docs.GitHub.com:8443/x", "chrome").host, "docs.github.com");
  EXPECT_EQ(make_bookmark("", "", "not a url", "chrome").host, std::nullopt);
  EXPECT_EQ(make_bookmark("", "", "file:///etc/hosts", "chrome").host, std::nullopt);
  for (const auto& [host, word] : std::vector<std::pair<std::string, std::string>>{{"docs.github.com", "github"},
                                                                                   {"github.com", "github"},
                                                                                   {"localhost", "localhost"},
                                                                                   {"a.b.c.d", "c"},
                                                                                   {"http://https://www.x.org//", "x"},
                                                                                   {"x.org/path", "x"}}) {
    EXPECT_EQ(host_domain_word(host), word) << host;
  }
}

// ---- the readers -------------------------------------------------------------

TEST(BookmarkReaders, SafariWalksFoldersAndTheReadingListInPlace) {
  TempTree home;
  // The tree mixes what a reader has to tolerate: a child that is not a dictionary, a folder
  // without a type, a folder inside a folder, the reading list, and a leaf with no identifier or
  // title whose address is a boolean.
  write_binary_plist(
      home / "Library/Safari/Bookmarks.plist",
      dict({{"Children",
             array({text("not a dictionary"), safari_leaf("u1", "Top", "https://top.example/"),
                    dict({{"WebBookmarkType", text("WebBookmarkTypeList")},
                          {"Children",
                           array({dict({{"Children", array({safari_leaf("u2", "Deep", "https://deep.example/")})}}),
                                  safari_leaf("u3", "After", "https://after.example/")})}}),
                    dict({{"Title", text("com.apple.ReadingList")},
                          {"Children", array({safari_leaf("u4", "Later", "https://later.example/")})}}),
                    dict({{"WebBookmarkType", text("WebBookmarkTypeLeaf")}, {"URLString", plist_new_bool(1)}})})}}));
  testing::internal::CaptureStdout();
  auto found = read_browser_bookmarks("safari", home.root());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Reading safari bookmarks from " + (home / "Library/Safari/Bookmarks.plist").string() + "\n");
  // Folders are expanded where they stand, so u2 from the inner folder comes before its later
  // sibling u3. The malformed leaf is kept as a row of empty strings, while the plain text child
  // yields no row.
  EXPECT_EQ(rows_of(found), (std::vector<Row>{{"u1", "Top", "https://top.example/", "safari"},
                                              {"u2", "Deep", "https://deep.example/", "safari"},
                                              {"u3", "After", "https://after.example/", "safari"},
                                              {"u4", "Later", "https://later.example/", "safari"},
                                              {"", "", "", "safari"}}));
}

TEST(BookmarkReaders, SafariFailuresArePrinted) {
  TempTree home;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(read_browser_bookmarks("safari", home.root()).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading safari bookmarks from " +
                                                        (home / "Library/Safari/Bookmarks.plist").string() +
                                                        "\nGET_SAFARI_BOOKMARKS_ERR: No such file or directory\n");
  // The file now exists but cannot be parsed, which takes the other error path: the message names
  // the format instead of a system error.
  home.file("Library/Safari/Bookmarks.plist", "garbage");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(read_browser_bookmarks("safari", home.root()).empty());
  // Searches for the message instead of comparing the whole output, so other text printed around
  // it does not matter.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("GET_SAFARI_BOOKMARKS_ERR: not a property list\n"),
            std::string::npos);
}

TEST(BookmarkReaders, ChromiumProfilesInOrderAndOneLevelOfFolders) {
  TempTree home;
  const std::string vendor = "Library/Application Support/Google/Chrome/";
  // nlohmann::json keeps object keys sorted, so the written file has bookmark_bar before other
  // although they are listed the other way round here. The "synced" root is a string and must add
  // nothing.
  json roots = {
      {"synced", "not an object"},
      {"other", {{"children", json::array({chromium_link("o1", "other")})}}},
      {"bookmark_bar",
       {{"children",
         json::array({chromium_link("b1", "bar"), 7,
                      chromium_folder(
                          "f1", "Work",
                          json::array({chromium_link("f2", "inner"),
                                       chromium_folder("f3", "Deeper", json::array({chromium_link("f4", "hidden")}))})),
                      json{{"type", "separator"}}})}}},
  };
  // Profile 2 is written before Default, yet Default is expected first, so the result must not
  // follow creation order. Profile 3 holds broken JSON and must be skipped without a message or
  // loss of the other profiles.
  home.file(vendor + "Profile 2/Bookmarks", chromium_bar("second"));
  home.file(vendor + "Default/Bookmarks", json{{"roots", roots}}.dump());
  home.file(vendor + "Profile 3/Bookmarks", "{not json");
  home.file(vendor + ".hidden/Bookmarks", chromium_bar("hidden-profile"));
  home.file(".config/google-chrome/Default/Bookmarks", chromium_bar("linux"));
  testing::internal::CaptureStderr();
  auto found = read_browser_bookmarks("chrome", home.root());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Folder f1 on the bar gives no row itself, but its direct children do: the link f2, and the
  // folder f3 with the fixed text as address. The link f4 inside f3 is one level too deep and is
  // dropped, as are the number 7 and the separator. Both the Library and the .config locations
  // contribute.
  EXPECT_EQ(rows_of(found), (std::vector<Row>{{"b1", "bar", "https://bar.example/", "chrome"},
                                              {"f2", "inner", "https://inner.example/", "chrome"},
                                              {"f3", "Deeper", "Bookmark folder", "chrome"},
                                              {"o1", "other", "https://other.example/", "chrome"},
                                              {"second", "second", "https://second.example/", "chrome"},
                                              {"linux", "linux", "https://linux.example/", "chrome"}}));
  // Opera keeps its one profile directly in its folder here.
  home.file(".config/opera/Bookmarks", chromium_bar("opera"));
  EXPECT_EQ(rows_of(read_browser_bookmarks("opera", home.root())),
            (std::vector<Row>{{"opera", "opera", "https://opera.example/", "opera"}}));
}

TEST(BookmarkReaders, FirefoxReadsOnlyTheReleaseProfile) {
  TempTree home;
  write_places_file(home / ".mozilla/firefox/aaaa.default/places.sqlite", {{"old", "Old", "https://old.example/", ""}});
  write_places_file(home / ".mozilla/firefox/bbbb.default-release/places.sqlite",
                    {{"g1", "Mozilla", "https://www.mozilla.org/", ""}, {"g2", "", "https://untitled.example/", ""}});
  auto found = rows_of(read_browser_bookmarks("firefox", home.root()));
  // Sorted so that the order in which the database returns its rows is not part of the check.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<Row>{{"g1", "Mozilla", "https://www.mozilla.org/", "firefox"},
                                     {"g2", "", "https://untitled.example/", "firefox"}}));

  TempTree empty;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(read_browser_bookmarks("firefox", empty.root()).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FIREFOX_READ_ERR_READ_DIR: No such file or directory\n");
}

TEST(BookmarkReaders, ZenPrefersReleaseThenBetaThenAlpha) {
  // One set of profiles and the single outcome expected from it.
  struct Case {
    std::vector<std::string> profiles;  // each with a places database holding one bookmark named after it
    std::string read;                   // the profile read, or the message
  };
  // Profiles are listed in varying order, so preference and not position has to decide. The fourth
  // case shows that another "Default" profile is accepted when none of the three preferred ones
  // exists, while "y.default" in lower case is never suitable.
  const std::vector<Case> cases = {
      {{"b.Default (beta)", "r.Default (release)", "a.Default (alpha)"}, "r.Default (release)"},
      {{"r.Default (release)", "b.Default (beta)"}, "r.Default (release)"},
      {{"a.Default (alpha)", "b.Default (beta)"}, "b.Default (beta)"},
      {{"x.Default (nightly)", "y.default"}, "x.Default (nightly)"},
      {{"y.default"}, "ZEN_READ_ERR: No suitable profile found\n"},
  };
  for (const auto& c : cases) {
    // A fresh home for each case keeps profiles of earlier cases from being picked. Each bookmark
    // carries its profile's name, so the row shows which database was opened.
    TempTree home;
    for (const auto& name : c.profiles)
      write_places_file(home / ".zen" / name / "places.sqlite", {{name, name, "https://zen.example/", ""}});
    testing::internal::CaptureStderr();
    auto found = read_browser_bookmarks("zen", home.root());
    const auto err = testing::internal::GetCapturedStderr();
    if (c.read.starts_with("ZEN_READ_ERR")) {
      EXPECT_EQ(err, c.read);
      EXPECT_TRUE(found.empty());
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(rows_of(found), (std::vector<Row>{{c.read, c.read, "https://zen.example/", "zen"}}));
    }
  }
  TempTree home;
  // The profile is suitable by name but has no database, which has its own message naming the
  // profile.
  fs::create_directories(home / ".zen/p.Default (release)");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(read_browser_bookmarks("zen", home.root()).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZEN_READ_ERR: places.sqlite not found in profile p.Default (release)\n");
}

TEST(BookmarkReaders, APlacesDatabaseHeldOpenIsReadThroughAPrivateCopy) {
  TempTree home, tmp;
  // Points temporary files at an empty folder of the test's own, so that leftovers of the private
  // copy can be detected at the end.
  platform::testing_support::ScopedEnv tmpdir("TMPDIR", tmp.root().c_str());
  const fs::path places = home / "Library/Application Support/Firefox/Profiles/p.default-release/places.sqlite";
  fs::create_directories(places.parent_path());
  auto browser = mdb::Connection::open(places);
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->execute("PRAGMA journal_mode=WAL"));
  // Without automatic checkpoints the new rows stay in the write-ahead log while this connection
  // is open. A copy of places.sqlite alone would miss them, so the reader has to take the log
  // along.
  ASSERT_TRUE(browser->execute("PRAGMA wal_autocheckpoint=0"));
  write_places(*browser, {{"w1", "In the log", "https://wal.example/", ""}});
  // replace_extension changes the path it is called on, hence the temporary copy; the result is
  // "places.sqlite-wal" beside the database.
  const fs::path wal = fs::path(places).replace_extension("sqlite-wal");
  ASSERT_GT(fs::file_size(wal), 0u);
  // Taken while the browser's connection is still open, to show later that reading changed neither
  // the database nor its log, for instance through a checkpoint.
  const auto before = file_bytes(places) + file_bytes(wal);

  testing::internal::CaptureStderr();
  auto found = read_browser_bookmarks("firefox", home.root());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rows_of(found), (std::vector<Row>{{"w1", "In the log", "https://wal.example/", "firefox"}}));
  EXPECT_EQ(file_bytes(places) + file_bytes(wal), before);
  EXPECT_TRUE(fs::is_empty(tmp.root())) << "the copy and its companions stay behind";
  // The browser's own connection still works.
  ASSERT_TRUE(browser->execute("INSERT INTO moz_places (url) VALUES ('https://after.example/')"));
}

// ---- into the item index -----------------------------------------------------

class ReindexTest : public items::test_support::ItemIndexTest {
 protected:
  // The base fixture has to be set up before its index is published to cells_. Settings start from
  // the defaults and each test switches on the browsers it needs; the files cover two Chrome
  // profiles with three links and one Firefox bookmark.
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    settings_.set(application_settings::default_app_settings());
    const std::string vendor = "Library/Application Support/Google/Chrome/";
    home_.file(vendor + "Default/Bookmarks", chromium_bar("one"));
    home_.file(
        vendor + "Profile 2/Bookmarks",
        json{{"roots",
              {{"other", {{"children", json::array({chromium_link("two", "two"), chromium_link("three", "three")})}}}}}}
            .dump());
    write_places_file(home_ / ".mozilla/firefox/p.default-release/places.sqlite",
                      {{"fox", "Fox", "https://fox.example/", ""}});
  }
  // Takes pointers to members, so tests name the flags directly, and on = false switches them off.
  // The write lock ends with the function; held any longer, it would keep reindex_browsers from
  // getting its read lock.
  void enable(std::initializer_list<bool application_settings::ApplicationSettings::*> keys, bool on = true) {
    auto write = settings_.write();
    ASSERT_TRUE(write);
    for (auto key : keys) (**write).*key = on;
  }
  void reindex() { reindex_browsers(settings_, cells_, home_.root()); }
  // The source and name of every bookmark document, sorted.
  std::vector<std::string> bookmarks() {
    // Held until the function returns, so the reader cannot be reloaded under the search. Tests
    // have to call this after a run has ended, not while they wait for one.
    std::shared_lock lock(cells_.search_reader()->lock);
    auto searcher = cells_.search_reader()->reader.searcher();
    auto hits = sorvane::search_top_docs(
        *searcher,
        sorvane::TermQuery(sorvane::Term::from_field_text(cells_.search_fields()->kind, "Bookmark"),
                           sorvane::RecordOption::Basic),
        1000, 0);
    EXPECT_TRUE(hits);
    std::vector<std::string> out;
    for (const auto& hit : *hits) {
      auto doc = searcher->fetch_document(hit.key);
      EXPECT_TRUE(doc);
      // Every field is an array in the JSON text, even with a single value, hence the index 0
      // below. Each hit becomes a text such as "chrome one", and sorting makes the result
      // independent of hit order.
      auto values = json::parse(items::item_doc_to_json_text(*doc, searcher->schema()));
      out.push_back(values["source_browser"][0].get<std::string>() + " " + values["name"][0].get<std::string>());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  items::ItemIndexCells cells_;
  application_settings::SettingsCell settings_;
  TempTree home_;
};

using S = application_settings::ApplicationSettings;

// Safari has no file here and Orion, though enabled, adds neither bookmarks nor a message. Neither
// may stop the batch from being committed with what Chrome and Firefox gave.
TEST_F(ReindexTest, AMissingSafariListLeavesTheOthersCommitted) {
  enable({&S::safari, &S::chrome, &S::firefox, &S::orion});
  testing::internal::CaptureStdout();
  reindex();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading safari bookmarks from " +
                                                        (home_ / "Library/Safari/Bookmarks.plist").string() +
                                                        "\nGET_SAFARI_BOOKMARKS_ERR: No such file or directory\n");
  EXPECT_EQ(bookmarks(), (std::vector<std::string>{"chrome one", "chrome three", "chrome two", "firefox Fox"}));
}

TEST_F(ReindexTest, RunsThatMeetReplaceTheBookmarksWhole) {
  enable({&S::chrome, &S::firefox});
  reindex();
  testing::internal::CaptureStderr();
  std::vector<std::thread> runs;
  // Four runs start on top of an already filled index. If runs only added documents, five runs of
  // four bookmarks would leave 20; the expected four show that each run replaces the earlier ones.
  for (int i = 0; i < 4; ++i) runs.emplace_back([this] { reindex(); });
  for (auto& run : runs) run.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bookmarks(), (std::vector<std::string>{"chrome one", "chrome three", "chrome two", "firefox Fox"}));
  // With both browsers off a run has nothing to add but must still remove the old documents, so
  // the index ends up without bookmarks.
  enable({&S::chrome, &S::firefox}, false);
  reindex();
  EXPECT_TRUE(bookmarks().empty());
}

TEST_F(ReindexTest, WaitsForTheWriterAtMostTwoSeconds) {
  enable({&S::chrome});
  // Keeps the writer lock for the whole call, so the run has to give up. The bound of 1900 ms
  // leaves 100 ms of slack below the 2 s wait, and the index, empty of bookmarks before, must stay
  // so.
  std::unique_lock held(cells_.index_writer()->lock);
  const auto start = std::chrono::steady_clock::now();
  reindex();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  held.unlock();
  EXPECT_TRUE(bookmarks().empty());
}

TEST_F(ReindexTest, TurningABrowserOnThroughTheSettingIndexesItsBookmarksOnce) {
  application_settings::SettingChanges changes;
  // The same two steps a setting change needs, bound to the test's index and home: deleting the
  // documents of a kind, and a new run. The callbacks capture this fixture, and changes is local
  // to the test, so it does not outlive them.
  settings::subscribe_browsers(
      changes, [this](std::string_view kind) { return items::delete_item_docs_of_kind(kind, cells_); },
      [this] { reindex(); });
  const settings::SettingUpdate update{changes, nullptr, settings_};
  const std::vector<std::string> chrome = {"chrome one", "chrome three", "chrome two"};

  // The index is checked straight after the update returns, so the deletion and the run have to be
  // finished by then.
  EXPECT_EQ(settings::update_app_setting_impl("chrome", true, update), json({{"success", true}}));
  EXPECT_EQ(bookmarks(), chrome);

  // Limits how long deletion waits for the writer to 50 ms. In the block below the lock is held
  // throughout, so nothing can be deleted or written: the update still reports success and the
  // three bookmarks remain.
  cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(50);
  {
    std::unique_lock held(cells_.index_writer()->lock);
    EXPECT_EQ(settings::update_app_setting_impl("chrome", true, update), json({{"success", true}}));
  }
  EXPECT_EQ(bookmarks(), chrome);

  // Turning on a second browser reads Chrome's files again as well. The expected list has each
  // Chrome bookmark once, so the old documents must be gone before the new batch counts.
  EXPECT_EQ(settings::update_app_setting_impl("firefox", true, update), json({{"success", true}}));
  auto both = chrome;
  // Appending keeps the list sorted, as "firefox" comes after "chrome", which the comparison with
  // the sorted result needs.
  both.push_back("firefox Fox");
  EXPECT_EQ(bookmarks(), both);
}

}  // namespace
}  // namespace integrations
