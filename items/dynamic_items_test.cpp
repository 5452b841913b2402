/*
 * Checks the refresh of the dynamic items, from the text and parsing helpers up to whole passes
 * over an index. In DynamicItemsTest, pass() builds a DynamicItems that points at the fixture's
 * own members; a test arranges applications, settings, scripts and clock, calls run(), and
 * compares the stored documents, the printed text and the recorded hook calls. The index lives as
 * long as the test, so several passes in a row show which documents are replaced and which stay.
 * NotesStepTest adds a main database and a notes store read through sqlite3, and one test lists
 * real processes instead of the fake applications.
 */
#include "items/dynamic_items.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "application_settings/application_settings.h"
#include "items/app_bundle_test_support.h"
#include "items/companion_programs.h"
#include "items/item_index_test_support.h"
#include "items/name_derivations.h"
#include "items/notes_store_test_support.h"
#include "mdb/main_db.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using test_support::FixtureNote;
using test_support::fixture_note_id;
using Clock = std::chrono::system_clock;

TEST(RunningFor, TextOfTheElapsedSeconds) {
  // 59.9 shows the cut to whole seconds and 3659 that seconds are dropped from one hour on. 1e300
  // shows the cap: 9.2e18 seconds are 106481481481481 whole days, and the remainder holds 11 full
  // hours.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0s"},         {59, "59s"},        {59.9, "59s"},
      {60, "1m"},        {61, "1m 1s"},      {185, "3m 5s"},
      {3599, "59m 59s"}, {3600, "1h"},       {3659, "1h"},
      {3660, "1h 1m"},   {86399, "23h 59m"}, {86400, "1d"},
      {89999, "1d"},     {90000, "1d 1h"},   {187200, "2d 4h"},
      {-5, "0s"},        {NAN, "0s"},        {1e300, "106481481481481d 11h"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(running_for_text(seconds), text) << seconds;
}

TEST(MenuItemEntries, KeysReadAsTextOnly) {
  // A number is not converted: the id 7 reads as empty text and not as "7".
  EXPECT_EQ(menu_item_entry(json{{"id", 7}, {"item_name", "Copy"}, {"path", "Edit \u25B8 Copy"}}).id, "");
  const auto entry = menu_item_entry(json{{"id", "e1"}, {"item_name", "Copy"}, {"path", "Edit \u25B8 Copy"}});
  EXPECT_EQ(entry.id, "e1");
  EXPECT_EQ(entry.item_name, "Copy");
  // An element that is no object still gives an entry, with all its texts empty, and no error.
  EXPECT_EQ(menu_item_entry(json::array({1, 2})).path, "");
  EXPECT_EQ(menu_item_entry(json{{"item_name", nullptr}}).item_name, "");
}

TEST(NoteTime, ReadsTheStoreColumnAsUtc) {
  // 2024 is a leap year and 2023 is not, so only the first February 29 is a date. A missing time
  // and an hour of 25 are refused as well, while a fraction of a second is cut off. The result 0
  // can mean the epoch itself or a column that could not be read.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"2024-05-01 10:20:30", 1714558830},
      {"1970-01-01 00:00:00", 0},
      {"2024-02-29 00:00:00", 1709164800},
      {"2023-02-29 00:00:00", 0},
      {"", 0},
      {"2024-05-01", 0},
      {"2024-05-01 25:00:00", 0},
      {"yesterday", 0},
      {"2024-05-01 10:20:30.5", 1714558830},
  };
  for (const auto& [column, seconds] : cases) EXPECT_EQ(note_time(column), seconds) << column;
}

TEST(NoteRows, SplitAtTheSeparators) {
  // The byte 1f ends a column and 1e a record. The literals are broken wherever the next character
  // is a hexadecimal digit, such as F, c or b, because a \x escape takes in every hexadecimal
  // digit that follows it.
  const std::string output =
      "a\x1ftitle\x1fsnip\x1f"
      "F\x1f"
      "c\x1fm\x1e"
      "  \n\x1e"
      "five\x1f"
      "b\x1f"
      "c\x1f"
      "d\x1f"
      "e\x1e"
      "\n b\x1fT\x1f\x1fNotes\x1f\x1f \x1e";
  const auto rows = parse_note_rows(output);
  // Two of the four records are left: the blank one is skipped, and the one with five columns is
  // dropped because a row has six.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[0].modified, "m");
  // The record is trimmed as a whole, so its last column loses its blank.
  EXPECT_EQ(rows[1].id, "b");
  EXPECT_EQ(rows[1].snippet, "");
  EXPECT_EQ(rows[1].modified, "");
}

// The pass over the test's own handles, with recording hooks.
class DynamicItemsTest : public test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    // Bounds the wait of the delete by kind, so the test that keeps the writer busy ends quickly.
    cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(50);
    settings_.set(application_settings::default_app_settings());
    // Menus and notes start switched off, so a test that does not ask for them sees only the quit
    // actions and the hooks.
    set_flags(false, false);
    current_app_.set("Safari");
    // The program runner and the home folder lookup used in pass() go through these paths, so
    // scripts under resources/ and a notes store under home/ are found in the test's own tree.
    platform::paths().set_override(platform::Folder::Resources, tree_ / "resources");
    platform::paths().set_override(platform::Folder::Home, tree_ / "home");
  }
  void TearDown() override {
    // The overrides sit in the shared path object, which outlives the fixture; left in place they
    // would reach the tests that follow.
    platform::paths().clear_overrides();
    ItemIndexTest::TearDown();
  }

  void set_flags(bool menus, bool notes) {
    // The write guard ends with this function. That matters because the pass tries the settings
    // only once and would skip both steps if the guard were still held.
    auto settings = settings_.write();
    ASSERT_TRUE(settings);
    (**settings).menuItemSearch = menus;
    (**settings).appleNotesIndexed = notes;
  }

  DynamicItems pass() {
    DynamicItems p;
    p.cells = &cells_;
    p.settings = &settings_;
    p.running = &running_;
    p.current_app = &current_app_;
    p.shortcuts_started = &started_;
    p.main_db = &main_db_;
    // The hooks only note their names, so calls_ shows both whether and in which order the steps
    // ran.
    p.load_search_mods = [this] { calls_.push_back("search mods"); };
    p.load_reminders = [this] { calls_.push_back("reminders"); };
    p.run_clickmenu = [] { return run_companion("clickmenu"); };
    p.home = [] { return platform::paths().home_dir(); };
    // Copied when the pass is built, whereas the clock below is read at the moment of the call. A
    // test that replaces the program has to set sqlite3_ before run().
    p.sqlite3 = sqlite3_;
    p.now = [this] { return now_; };
    // Much shorter than the default of 2000 ms. The printed messages still say 2 seconds, because
    // that text is fixed.
    p.writer_wait = std::chrono::milliseconds(50);
    p.reader_wait = std::chrono::milliseconds(50);
    p.out = &out_;
    p.err = &err_;
    return p;
  }
  void run() { refresh_dynamic_items(pass()); }

  // A program in the resource folder or elsewhere in the tree: a shell
  // script.
  fs::path script(std::string_view relative, const std::string& body) {
    auto path = tree_.file(relative, "#!/bin/sh\n" + body);
    // The file is started as a program, so it needs the execute permission as well.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  void clickmenu(const std::string& body) { script("resources/clickmenu", body); }

  // The stored values of every document of the kind, {field: [values]}.
  std::vector<json> docs(const std::string& kind) {
    // The searcher shows the index as it was at this reload, so a pass that runs later needs a new
    // call. Fields that are indexed but not stored, such as name_length, do not appear in the
    // result.
    auto* reader = cells_.search_reader();
    EXPECT_TRUE(reader->reader.reload());
    auto searcher = reader->reader.searcher();
    auto hits =
        sorvane::search_top_docs(*searcher,
                                 sorvane::TermQuery(sorvane::Term::from_field_text(cells_.search_fields()->kind, kind),
                                                    sorvane::RecordOption::Basic),
                                 10'000, 0);
    EXPECT_TRUE(hits);
    std::vector<json> out;
    for (const auto& hit : *hits) {
      auto doc = searcher->fetch_document(hit.key);
      EXPECT_TRUE(doc);
      out.push_back(sorvane::named_fields_to_json(sorvane::document_to_named_fields(*doc, searcher->schema())));
    }
    return out;
  }
  std::vector<std::string> names(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& doc : docs(kind)) out.push_back(doc["name"][0]);
    // The order of the hits carries no meaning here; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  static platform::RunningApplication app(std::string name, std::string id,
                                          std::optional<Clock::time_point> launched = std::nullopt,
                                          platform::ActivationPolicy policy = platform::ActivationPolicy::Regular) {
    return {std::move(name), std::move(id), "/Applications/x.app", launched, policy};
  }

  platform::testing_support::TempTree tree_;
  ItemIndexCells cells_;
  application_settings::SettingsCell settings_;
  platform::FakeRunningApplications running_;
  runtime::TextCell current_app_;
  std::atomic<bool> started_{true};
  mdb::ConnectionCell main_db_;
  std::string sqlite3_ = "sqlite3";
  // A fixed clock keeps the elapsed times and the recency levels the same in every run.
  Clock::time_point now_ = Clock::time_point(std::chrono::seconds(1'750'000'000));
  std::vector<std::string> calls_;
  std::ostringstream out_, err_;
};

TEST_F(DynamicItemsTest, QuittablesOfTheRegularApplications) {
  // Two documents come out of six applications. Finder is left out by its exact name, so "Finder
  // Helper" stays; the accessory and the two with an empty identifier or name do not qualify.
  running_.apps = {app("Finder", "com.apple.finder", now_ - std::chrono::seconds(100)),
                   app("Finder Helper", "com.example.helper", now_ - std::chrono::seconds(185)),
                   app("Menu Extra", "com.example.extra", now_, platform::ActivationPolicy::Accessory),
                   app("Nameless", ""),
                   app("", "com.example.anonymous"),
                   app("Terminal", "com.apple.Terminal")};
  run();
  const auto quittables = docs("Quittable");
  ASSERT_EQ(quittables.size(), 2u);
  json helper = quittables[0]["name"][0] == "Quit Finder Helper" ? quittables[0] : quittables[1];
  json terminal = quittables[0]["name"][0] == "Quit Finder Helper" ? quittables[1] : quittables[0];
  // Launched 185 seconds before now_, which is three minutes and five seconds.
  EXPECT_EQ(helper, (json{{"bundleID", {"com.example.helper"}},
                          {"name_raw", {"quit finder helper"}},
                          {"type", {"com.example.helper \u2022 Running for 3m 5s"}},
                          {"name", {"Quit Finder Helper"}},
                          {"path", {"/Applications/x.app"}},
                          {"icon", {""}},
                          {"kind", {"Quittable"}},
                          {"usage", {5}}}));
  // Terminal has no launch time, so its type is the identifier without the running time.
  EXPECT_EQ(terminal["type"], json({"com.apple.Terminal"}));
  EXPECT_THAT(calls_, ElementsAre("search mods", "reminders"));

  // A later pass replaces them all; one that finds none leaves them; one
  // that finds only Finder removes them.
  running_.apps = {app("Mail", "com.apple.mail")};
  run();
  EXPECT_THAT(names("Quittable"), ElementsAre("Quit Mail"));
  running_.apps = {app("Menu Extra", "com.example.extra", now_, platform::ActivationPolicy::Accessory)};
  run();
  EXPECT_THAT(names("Quittable"), ElementsAre("Quit Mail"));
  running_.apps = {app("Finder", "com.apple.finder")};
  run();
  EXPECT_THAT(names("Quittable"), IsEmpty());
}

TEST_F(DynamicItemsTest, ApplicationsThatCannotBeReadEndThePassButTheReminders) {
  running_.fail = "broken";
  set_flags(true, true);
  // The menu setting is on and the program would deliver an item, so an empty index shows that the
  // menu step was not reached.
  clickmenu("echo '[{\"id\":\"1\",\"item_name\":\"Copy\",\"path\":\"Edit\"}]'");
  run();
  EXPECT_THAT(calls_, ElementsAre("reminders"));
  EXPECT_THAT(names("Menu Item"), IsEmpty());
}

TEST_F(DynamicItemsTest, QuittablesWaitForTheWriterAtMostItsDeadline) {
  running_.apps = {app("Mail", "com.apple.mail")};
  std::unique_lock held(cells_.index_writer()->lock);
  run();
  held.unlock();
  EXPECT_EQ(out_.str(), "Failed to acquire index writer lock within 2 seconds\n");
  EXPECT_THAT(names("Quittable"), IsEmpty());
  // The busy writer costs only the quit actions; the hooks that come after that step still run.
  EXPECT_THAT(calls_, ElementsAre("search mods", "reminders"));
}

TEST_F(DynamicItemsTest, MenuItemsOfTheFrontApplication) {
  set_flags(true, false);
  // The program prints its items and then fails with a message, so this covers both the report of
  // the failure and the use of the output.
  clickmenu(R"(cat <<'MENU'
[{"id": "m1", "item_name": "Save As PDF", "path": "File \u25B8 Export \u25B8 Save As PDF"},
 {"id": 42, "item_name": "Paste", "path": "Edit \u25B8 Paste"},
 {"id": "m3", "item_name": "About This Mac", "path": "Apple \u25B8 About This Mac"},
 {"id": "m4", "item_name": "Inner", "path": "Window \u25B8 Apple \u25B8 Inner"},
 "not an object"]
MENU
echo "no accessibility" >&2
exit 1
)");
  run();
  // Two line ends: one belongs to the program's own message, the other is printed by the pass.
  EXPECT_EQ(out_.str(), "ADD_MENU_ERR: no accessibility\n\n");
  const auto items = docs("Menu Item");
  // Three of the five elements are indexed. "About This Mac" and "Inner" have the Apple menu in
  // their paths, one at the start and one further in; the plain string stays as an entry with
  // empty texts.
  ASSERT_EQ(items.size(), 3u);
  std::map<std::string, json> by_name;
  for (const auto& item : items) by_name[item["name"][0]] = item;
  EXPECT_EQ(by_name["Save As PDF"], (json{{"id", {"m1"}},
                                          {"abbrev", {"sapdf"}},
                                          {"name", {"Save As PDF"}},
                                          {"type", {"Safari: File \u25B8 Export \u25B8 Save As PDF"}},
                                          {"name_raw", {"save as pdf", "as pdf", "pdf"}},
                                          {"kind", {"Menu Item"}},
                                          {"usage", {5}}}));
  EXPECT_EQ(by_name["Paste"]["id"], json({""}));
  // This is the element that was no object: with its path empty, only the application's prefix is
  // left.
  EXPECT_EQ(by_name[""]["type"], json({"Safari: "}));

  // Off: the items stay; on with a program that cannot start: all gone.
  set_flags(false, false);
  fs::remove(tree_ / "resources/clickmenu");
  run();
  EXPECT_EQ(names("Menu Item").size(), 3u);
  // With the setting on, the delete runs before the removed program is tried, which is why nothing
  // remains.
  set_flags(true, false);
  run();
  EXPECT_THAT(names("Menu Item"), IsEmpty());
}

TEST_F(DynamicItemsTest, MenuOutputThatGivesNoItems) {
  set_flags(true, false);
  struct Case {
    std::string program;
    bool started;
    std::string printed;
  };
  // The first three outputs hold no entries. The last one holds a good entry, but the shortcuts
  // have not started, so it must not be indexed and nothing is printed.
  const std::vector<Case> cases = {
      {"echo 'not json'", true, "[menu] PARSE_MENU_ERR: "},
      {"echo '{\"id\": \"1\"}'", true, ""},
      {"echo '[]'", true, ""},
      {"echo '[{\"id\":\"1\",\"item_name\":\"Copy\",\"path\":\"Edit\"}]'", false, ""},
  };
  for (const auto& c : cases) {
    clickmenu(c.program);
    started_ = c.started;
    // The stream collects the text of all passes; emptying it leaves only this round's output to
    // compare.
    out_.str("");
    run();
    EXPECT_THAT(names("Menu Item"), IsEmpty()) << c.program;
    if (c.printed.empty()) {
      EXPECT_EQ(out_.str(), "") << c.program;
    } else {
      // Only the beginning is compared, because the rest is the JSON library's own wording.
      EXPECT_THAT(out_.str(), ::testing::StartsWith(c.printed)) << c.program;
    }
  }
}

TEST_F(DynamicItemsTest, MenuStepSkippedWhenTheOldItemsCannotBeDeleted) {
  set_flags(true, false);
  clickmenu("echo '[{\"id\":\"1\",\"item_name\":\"Copy\",\"path\":\"Edit\"}]'");
  run();
  ASSERT_THAT(names("Menu Item"), ElementsAre("Copy"));
  {
    // The writer is busy past the kind delete's deadline: adding again
    // would index every item twice.
    std::unique_lock held(cells_.index_writer()->lock);
    // This thread owns the writer's lock, and a thread must not try to lock a standard mutex that
    // it already holds, so the pass gets a thread of its own.
    std::thread pass_thread([this] { run(); });
    pass_thread.join();
  }
  EXPECT_THAT(names("Menu Item"), ElementsAre("Copy"));
  // Two full passes: skipping the menu step kept neither of them from reaching the reminders.
  EXPECT_THAT(calls_, ElementsAre("search mods", "reminders", "search mods", "reminders"));
}

TEST_F(DynamicItemsTest, SettingsHeldByAWriterSkipMenusAndNotes) {
  set_flags(true, true);
  clickmenu("echo '[{\"id\":\"1\",\"item_name\":\"Copy\",\"path\":\"Edit\"}]'");
  ASSERT_TRUE(test_support::write_notes_store(notes_store_path(tree_ / "home"), {}, {{1, "Groceries"}}));
  {
    auto held = settings_.write();
    ASSERT_TRUE(held);
    std::thread pass_thread([this] { run(); });
    // Joined inside the block, so the settings stay locked for the whole pass.
    pass_thread.join();
  }
  EXPECT_THAT(names("Menu Item"), IsEmpty());
  EXPECT_THAT(names("Note"), IsEmpty());
  EXPECT_THAT(calls_, ElementsAre("search mods", "reminders"));
  // The same sources now give both documents, so the empty results above came from the held
  // settings and not from a broken script or store.
  run();
  EXPECT_THAT(names("Menu Item"), ElementsAre("Copy"));
  EXPECT_THAT(names("Note"), ElementsAre("Groceries"));
}

// The Notes step over Debian's sqlite3 and a fixture store, the hidden notes
// in a real vantrel.db.
class NotesStepTest : public DynamicItemsTest {
 protected:
  void SetUp() override {
    DynamicItemsTest::SetUp();
    // Turns on the notes step alone, so menu output cannot mix with what these tests check.
    set_flags(false, true);
    auto db = mdb::init_main_db(tree_ / "data");
    ASSERT_TRUE(db) << db.error();
    main_db_.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  }
  void hide(const std::string& id) { ASSERT_TRUE(test_support::hide_note(main_db_, id)); }
  // Notes name their folder by these numbers. Those in 101, the folder for deleted notes, must not
  // be indexed.
  bool store(const std::vector<FixtureNote>& notes) {
    return test_support::write_notes_store(notes_store_path(tree_ / "home"), {{100, "Work"}, {101, "Recently Deleted"}},
                                           notes);
  }
  // Unix seconds, `seconds_ago` before the pass's clock.
  double t(std::int64_t seconds_ago) const {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count() -
                               seconds_ago);
  }
};

TEST_F(NotesStepTest, TheNotesOfTheStore) {
  // Four of the ten notes remain. Note 2 lies in the folder for deleted notes, 3 and 4 each have
  // one of the last two flags set, 5 has no title, 6 is an untouched "New Note" and 9 is hidden
  // below. Note 8 stays because its title differs from "New Note" in case.
  ASSERT_TRUE(store({
      {1, "Trip Plan Berlin", "  Pack the bags \n", 100, t(50'000), t(7200)},
      {2, "Old", "gone", 101, t(10), t(10)},
      {3, "Secret", "x", std::nullopt, t(10), t(10), 1, 0},
      {4, "Doomed", "x", std::nullopt, t(10), t(10), 0, 1},
      {5, std::nullopt, "untitled", std::nullopt, t(10), t(10)},
      {6, "New Note", "  ", std::nullopt, t(10), t(10)},
      {7, "New Note", "with text", std::nullopt, t(10), t(20)},
      {8, "New note", "", std::nullopt, t(10), t(30)},
      {9, "Hidden", "x", std::nullopt, t(10), t(40)},
      {10, "Undated", "x"},
  }));
  hide(fixture_note_id(9));
  run();
  EXPECT_EQ(out_.str() + err_.str(), "");
  EXPECT_THAT(names("Note"), ElementsAre("New Note", "New note", "Trip Plan Berlin", "Undated"));

  std::map<std::string, json> by_name;
  for (const auto& doc : docs("Note")) by_name[doc["name"][0]] = doc;
  // The note has two times, 50000 and 7200 seconds before the clock; the second one is indexed.
  const auto modified = static_cast<std::int64_t>(t(7200));
  // The usage of 6 is the base of 3 plus a recency level of 3. The words field leaves out the full
  // title, which name_raw already holds.
  EXPECT_EQ(by_name["Trip Plan Berlin"], (json{{"id", {fixture_note_id(1)}},
                                               {"name_raw", {"trip plan berlin", "tripplanberlin"}},
                                               {"type", {"Work \u2022 Pack the bags"}},
                                               {"name", {"Trip Plan Berlin"}},
                                               {"last_modified", {modified}},
                                               {"kind", {"Note"}},
                                               {"executable", {0}},
                                               {"usage", {6}},
                                               {"words", {"plan berlin", "berlin"}}}));
  EXPECT_EQ(by_name["Undated"]["last_modified"], json({0}));
  // A note without a folder is shown under "Notes".
  EXPECT_EQ(by_name["Undated"]["type"], json({"Notes \u2022 x"}));
  // With no time at all the recency level is 0, which leaves the base of 3.
  EXPECT_EQ(by_name["Undated"]["usage"], json({3}));
  EXPECT_EQ(by_name["New note"]["type"], json({"Notes \u2022 "}));

  // The values that are not stored, on the document as built.
  const auto schema = build_item_schema();
  const auto fields = resolve_search_fields(schema);
  const NoteRow row{"id", "Café Bar", "", "Notes", "", "2024-05-01 10:20:30"};
  // The change time equals `now` here, so the recency level is 4 and the usage 7. name_raw appears
  // twice, once as the lower-cased title and once without its space.
  EXPECT_THAT(test_support::doc_lines(note_document(row, fields, 1714558830), schema),
              ElementsAre("id=id", "name_raw=café bar", "name_tokens=café bar", "type=Notes \u2022 ", "name_length=9",
                          "name_raw=cafébar", "name=Café Bar", "last_modified=1714558830", "kind=Note", "executable=0",
                          "usage=7", "words=bar"));
}

TEST_F(NotesStepTest, APassReplacesTheNotesOfAnEarlierOne) {
  ASSERT_TRUE(store({{1, "One", "a", 100, t(10), t(10)}, {2, "Two", "b", 100, t(10), t(10)}}));
  // The same store is read twice. Without the delete before the additions, both names would be
  // listed two times.
  run();
  run();
  EXPECT_THAT(names("Note"), ElementsAre("One", "Two"));
}

TEST_F(NotesStepTest, StoresThatGiveNoNotesLeaveTheOldOnes) {
  ASSERT_TRUE(store({{1, "One", "a", 100, t(10), t(10)}}));
  run();
  ASSERT_THAT(names("Note"), ElementsAre("One"));
  const fs::path store_path = notes_store_path(tree_ / "home");
  struct Case {
    std::string what;
    std::function<void()> arrange;
  };
  // The cases build on one another: the store is removed, then replaced by garbage, and from the
  // third on another program is run in place of sqlite3. In the scripts \037 and \036 separate
  // columns and records, and \377 is a byte that cannot occur in UTF-8. The third output has all
  // six columns, so its encoding is the only thing wrong with it.
  const std::vector<Case> cases = {
      {"missing store", [&] { fs::remove(store_path); }},
      {"not a database", [&] { std::ofstream(store_path) << "garbage"; }},
      {"invalid UTF-8",
       [&] { sqlite3_ = script("fake/sqlite3", "printf 'a\\037\\377\\037c\\037d\\037e\\037f'\n").string(); }},
      {"five columns",
       [&] { sqlite3_ = script("fake/sqlite3", "printf 'a\\037b\\037c\\037d\\037e\\036'\n").string(); }},
      {"missing program", [&] { sqlite3_ = (tree_ / "nowhere/sqlite3").string(); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    run();
    // Each of these ends the step before the delete and without a message, so the note from the
    // first pass is still there.
    EXPECT_THAT(names("Note"), ElementsAre("One")) << c.what;
    EXPECT_EQ(out_.str() + err_.str(), "") << c.what;
  }
}

TEST_F(NotesStepTest, AMissingStoreIsNotCreated) {
  const fs::path store_path = notes_store_path(tree_ / "home");
  // The folder exists, so a query that opened the store for writing would be able to create the
  // file.
  fs::create_directories(store_path.parent_path());
  run();
  EXPECT_FALSE(fs::exists(store_path));
}

TEST_F(NotesStepTest, WriterNotHadInTime) {
  ASSERT_TRUE(store({{1, "One", "a", 100, t(10), t(10)}}));
  std::unique_lock held(cells_.index_writer()->lock);
  run();
  held.unlock();
  EXPECT_EQ(out_.str(), "Failed to acquire Notes index writer lock within 2 seconds\n");
  EXPECT_THAT(names("Note"), IsEmpty());
}

TEST(HiddenAltIds, OfTheMainDatabase) {
  mdb::ConnectionCell unset;
  // A cell without a connection gives an empty set and not an error.
  EXPECT_THAT(load_hidden_alt_ids(unset), IsEmpty());
  platform::testing_support::TempTree tree;
  auto db = mdb::init_main_db(tree.root());
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(
      db->execute("INSERT INTO HiddenItems (alt_id, name, kind, uat) VALUES "
                  "('x-coredata://a', 'n', 'Note', 0), ('x-coredata://b', 'n', 'Note', 0), "
                  "(NULL, 'n', 'Note', 0), ('/Applications/Mail.app', 'n', 'Application', 0)"));
  mdb::ConnectionCell cell;
  cell.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  // Two of the four rows count: the one without an alt_id and the one for an application are left
  // out.
  EXPECT_THAT(load_hidden_alt_ids(cell), UnorderedElementsAre("x-coredata://a", "x-coredata://b"));
}

// Copies of a real program started from inside a fixture bundle.
TEST_F(DynamicItemsTest, RunningBundlesFromProc) {
  const fs::path bundle = tree_ / "Apps/X.app";
  test_support::info_bundle(bundle,
                            {{"CFBundleName", std::string("X")}, {"CFBundleIdentifier", std::string("com.example.x")}},
                            test_support::PlistForm::Xml);
  fs::create_directories(bundle / "Contents/MacOS");
  // Both programs belong to the same bundle, which must nevertheless be listed once and not once
  // per process.
  const std::vector<fs::path> programs = {bundle / "Contents/MacOS/X", bundle / "Contents/MacOS/X Helper"};
  std::vector<pid_t> children;
  for (const auto& program : programs) {
    // Real copies are needed: /proc shows the resolved path of a running program, so a symbolic
    // link would appear as the system's sleep and not as part of the bundle.
    fs::copy_file("/bin/sleep", program);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does nothing but start the program. If that fails, _exit ends it without running
    // the exit handlers or flushing the buffers it inherited from the test.
    if (child == 0) {
      ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(child);
  }
  // Until the new program has replaced the forked copy, the link still names the test itself. A
  // link that cannot be read gives an empty path and so counts as not yet running.
  auto runs_bundle = [&](pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string().find("X.app") != std::string::npos;
  };
  // Waits at most 500 times 10 ms, about five seconds, so a child that does not start cannot hang
  // the test.
  for (int i = 0; i < 500 && !(runs_bundle(children[0]) && runs_bundle(children[1])); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto listed = running_applications().list();
  auto refreshed = pass();
  refreshed.running = &running_applications();
  // The processes have real start times, so the elapsed time has to be taken from the real clock
  // and not from the fixed now_.
  refreshed.now = [] { return Clock::now(); };
  refresh_dynamic_items(refreshed);
  // Both listings are done, so the children can go. This comes before the assertions, because a
  // failing ASSERT would leave the function and let them run on.
  for (pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }

  ASSERT_TRUE(listed) << listed.error();
  std::vector<platform::RunningApplication> ours;
  // Other bundles may be running on the same machine, so only the entries of this test's bundle
  // are kept.
  for (const auto& a : *listed) {
    if (a.bundle_path == bundle.string()) ours.push_back(a);
  }
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].name, "X");
  EXPECT_EQ(ours[0].bundle_id, "com.example.x");
  ASSERT_TRUE(ours[0].launched);
  EXPECT_LT(std::chrono::abs(Clock::now() - *ours[0].launched), std::chrono::seconds(20));

  std::vector<json> quit_x;
  for (const auto& doc : docs("Quittable")) {
    if (doc["name"][0] == "Quit X") quit_x.push_back(doc);
  }
  ASSERT_EQ(quit_x.size(), 1u);
  EXPECT_EQ(quit_x[0]["bundleID"], json({"com.example.x"}));
  EXPECT_EQ(quit_x[0]["path"], json({bundle.string()}));
  // The time itself is left out of the comparison, as it depends on how long the test has been
  // running.
  EXPECT_THAT(quit_x[0]["type"][0].get<std::string>(), HasSubstr("com.example.x \u2022 Running for "));
}

TEST(RunningBundles, DescribedByTheirPropertyLists) {
  platform::testing_support::TempTree tree;
  using test_support::PlistForm;
  test_support::info_bundle(tree / "A.app",
                            {{"CFBundleName", std::string("A")},
                             {"CFBundleDisplayName", std::string("Alpha")},
                             {"CFBundleIdentifier", std::string("com.example.a")}},
                            PlistForm::Binary);
  test_support::info_bundle(tree / "NoId.app", {{"CFBundleName", std::string("NoId")}}, PlistForm::Xml);
  test_support::info_bundle(tree / "NoName.app", {{"CFBundleIdentifier", std::string("com.example.n")}},
                            PlistForm::Xml);
  test_support::wrapped_bundle(tree / "Phone.app",
                               {{"itemName", std::string("Phone")}, {"bundleIdentifier", std::string("com.example.p")}},
                               PlistForm::Xml);
  const auto a = describe_running_bundle(tree / "A.app/Contents/MacOS/A");
  ASSERT_TRUE(a);
  // The path is that of the bundle and not of the program inside it.
  EXPECT_EQ(a->path, (tree / "A.app").string());
  EXPECT_EQ(a->name, "Alpha");
  EXPECT_EQ(a->bundle_id, "com.example.a");
  // The program lies in an inner Phone.app, yet the answer comes from the outer bundle, whose
  // Wrapper folder holds the property list.
  const auto phone = describe_running_bundle(tree / "Phone.app/Wrapper/Phone.app/Phone");
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->bundle_id, "com.example.p");
  // A name without an identifier is not enough, nor is an identifier without a name, and a program
  // outside any bundle gives nothing either.
  EXPECT_FALSE(describe_running_bundle(tree / "NoId.app/Contents/MacOS/NoId"));
  EXPECT_FALSE(describe_running_bundle(tree / "NoName.app/Contents/MacOS/NoName"));
  EXPECT_FALSE(describe_running_bundle("/usr/bin/sleep"));
}

}  // namespace
}  // namespace items
