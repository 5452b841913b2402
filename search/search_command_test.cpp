/*
 * Runs the search commands end to end: a test dispatches a JSON payload through a command
 * registry, the bound command answers, and the reply or rejection text is compared, often byte for
 * byte. The fixture owns the settings, realm, calculator and flag state that the bound context
 * refers to, so a test changes that state and searches again to see the effect. Its registry runs
 * the search task inline on the test's thread, which is why a lock has to be made busy from a
 * second thread. Log lines are checked by capturing stdout or stderr around the call. The URL
 * check, the root search function and the forced mode are also called directly.
 */
#include "search/search_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "application_settings/application_settings.h"
#include "commands/test_request.h"
#include "platform/log.h"
#include "platform/shell/fake_shell.h"
#include "runtime/cells.h"
#include "runtime/test_shell.h"
#include "search/search_test_support.h"

namespace search {
namespace {

using items::test_support::Value;
using test_support::item;
using test_support::SearchIndexTest;
using json = nlohmann::json;

// The rows are joined by commas but have no enclosing brackets, so a test can splice its own row
// in front of them. Replies are compared as text, so the order of rows and members and the form of
// the numbers (1.0, not 1) all count.
constexpr const char* kFallbackData =
    R"({"item":{"kind":"Search the Web","name":"Search the Web","origin":"vantrel","type":"Search the web for this query"},"score":1.0},)"
    R"({"item":{"abbrev":"ch","icon":"/recent-history.webp","kind":"Command","name":"Command History","name_raw":"Command History","origin":"vantrel","rkh":"Open Command History","type":"View your recent commands, actions, bookmarks, etc","usage":1},"score":1.0},)"
    R"({"item":{"abbrev":"um","icon":"/user-manual.webp","kind":"Vantrel","name":"User Manual","name_raw":"User Manual","origin":"vantrel","rkh":"Read user manual","type":"How to use Vantrel for maximum productivity","usage":1},"score":1.0},)"
    R"({"item":{"abbrev":"ch","icon":"/clipboard-mode.webp","kind":"Vantrel","name":"Clipboard History","name_raw":"Clipboard History","origin":"vantrel","rkh":"Change Mode","type":"Manage text, links, images and more from your clipboard history","usage":1},"score":1.0},)"
    R"({"item":{"abbrev":"vn","icon":"/note-capture.webp","kind":"Vantrel","name":"Vantrel Notes","name_raw":"Vantrel Notes","origin":"vantrel","rkh":"Change Mode","type":"Take notes and quickly capture ideas in Vantrel","usage":1},"score":1.0})";

// The complete reply when the fallback rows stand alone, as for a busy settings lock or an empty
// query while the search mod is shown.
std::string fallback_reply() { return std::string(R"({"data":[)") + kFallbackData + R"(],"result_type":"search"})"; }

// Holds a lock on another thread until released.
class Holder {
 public:
  // Returns once the lock is really held, so the code after it is certain to meet a busy lock. A
  // template because the callers pass different guards: a settings read or write guard, or a
  // std::unique_lock.
  template <class Lock>
  explicit Holder(Lock lock_fn) {
    // The lock must belong to another thread: the searches run on the test's own thread, and a
    // thread that locks a std::mutex it already holds has undefined behaviour instead of a timed
    // wait.
    thread_ = std::thread([this, lock_fn]() mutable {
      // Declared outside the inner block, so the guard outlives the wait below and is released as
      // the thread ends.
      auto held = lock_fn();
      {
        std::unique_lock lock(m_);
        locked_ = true;
        cv_.notify_all();
        // The wait gives m_ up while sleeping, which lets the constructor see locked_ and the
        // destructor set release_. The predicate covers spurious wakeups and a release that came
        // first.
        cv_.wait(lock, [this] { return release_; });
      }
    });
    std::unique_lock lock(m_);
    // If the lock function never gets its lock, this waits forever, so nothing else may hold that
    // lock when a Holder is made.
    cv_.wait(lock, [this] { return locked_; });
  }
  ~Holder() {
    {
      // The guard's block must end before the join, since the other thread needs m_ again to leave
      // its wait.
      std::lock_guard lock(m_);
      release_ = true;
      cv_.notify_all();
    }
    // After the join the held lock is free, so the next block of a test can take it at once.
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Both flags are read and written under m_ only.
  bool locked_ = false;
  bool release_ = false;
  std::thread thread_;
};

// Binds the real commands to state the tests can reach. The hooks read and change plain flags
// here, and the index cells, the schema fields and the temporary directory come from the base
// fixture.
class SearchCommandTest : public SearchIndexTest {
 protected:
  void SetUp() override {
    SearchIndexTest::SetUp();
    ASSERT_TRUE(shell_.start());
    // The cell needs a value before the first search: a cell never set gives the fallback rows and
    // a "not initialized" line, which a later test checks with a cell of its own.
    settings_.set(application_settings::ApplicationSettings{});
    // Clears the flag as the real hook must, so a test can tell that the close has run and not
    // just been asked for.
    hooks_.close_file_preview.bind([this] {
      ++previews_closed_;
      preview_open_ = false;
    });
    hooks_.launcher_preview_open.bind([this] { return preview_open_.load(); });
    hooks_.launcher_browser_open.bind([this] { return browser_open_.load(); });
    hooks_.launcher_revert_blocked.bind([this] { return revert_blocked_.load(); });
    active_realm_.create();
    realm_maps_.create();
    // In the order of the fields: settings 20 ms, active realm 5 ms, realm map 10 ms, reader 20
    // ms. The busy-lock tests sit these waits out.
    limits_ = SearchLimits{std::chrono::milliseconds(20), std::chrono::milliseconds(5), std::chrono::milliseconds(10),
                           std::chrono::milliseconds(20)};
    // The spawner calls the task directly, so the command has finished when dispatch returns. The
    // context is bound once, so the searches through this registry share one rows cache.
    bind_search_commands(registry_, context(), [](std::function<void()> task) { task(); });
    // The tests rely on details of this set: five Alpha items, one item with the name and kind of
    // a fallback row, one superlink with an auto trigger, and one file whose word "grocery" is in
    // its content but not in its name.
    add_segment({
        doc("app.safari", "Safari", "Application", 3),
        doc("cmd.history", "Command History", "Command", 0),
        doc("sl.gh", "gh pages", "Superlink", 0, {{f().auto_trigger, std::string("gh")}}),
        doc("alpha.1", "Alpha One", "Application", 0),
        doc("alpha.2", "Alpha Two", "Application", 0),
        doc("alpha.3", "Alpha Three", "Application", 0),
        doc("alpha.4", "Alpha Four", "Application", 0),
        doc("alpha.5", "Alpha Five", "Application", 0),
        doc("file.notes", "notes.txt", "File", 0,
            {{f().path, std::string("/home/u/notes.txt")}, {f().content, std::string("grocery list for tuesday")}}),
    });
  }

  // Adds the fields derived from the name and usage to the given ones. The length is in bytes, and
  // the exact name is lowered.
  sorvane::DefaultDocument doc(std::string id, std::string name, std::string kind, int64_t usage,
                               std::vector<std::pair<sorvane::Field, Value>> more = {}) {
    more.emplace_back(f().usage, usage);
    more.emplace_back(f().name_length, static_cast<int64_t>(name.size()));
    more.emplace_back(f().name_exact, lower_case(name));
    // The name is moved away here, so the length and exact name have to be taken from it before
    // this line.
    return item(f(), std::move(id), std::move(name), std::move(kind), std::move(more));
  }

  // The snippets asked for, kept in snippets_.
  std::function<void(std::vector<std::string>, std::string)> record_snippets() {
    // Captures the fixture, so a context made with it must not be used after the test ends.
    return [this](std::vector<std::string> paths, std::string query) {
      snippets_.emplace_back(std::move(paths), std::move(query));
    };
  }

  // Each call makes a new rows cache through the member's default, while the other state is shared
  // by reference. The values are positional and must follow the field order of SearchContext.
  SearchContext context() {
    return SearchContext{shell_, settings_,         cells_,      active_realm_, realm_maps_,
                         calc_,  search_mod_shown_, mod_output_, hooks_,        record_snippets(),
                         limits_};
  }

  // The write guard lives until the return, so the change must not search or read the settings
  // itself; the next search finds the lock free.
  void set(const std::function<void(application_settings::ApplicationSettings&)>& change) {
    auto record = settings_.write();
    ASSERT_TRUE(record);
    change(**record);
  }

  // The call's answer: the reply text, or "REJECTED " and the rejection.
  std::string call(const std::string& name, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    // The prefix lets one string comparison tell a rejection from a reply, even if their texts
    // were alike.
    return answer->ok ? answer->text : "REJECTED " + answer->text;
  }
  std::string search(const std::string& query, bool soulver = false) {
    // Sends no "global" member, so the active realm, if one is set, takes part.
    return call("vantrel_search", json{{"searchQuery", {{"query", query}, {"with_soulver_active", soulver}}}});
  }
  // The rows' (name, score) pairs and the result type.
  std::pair<std::vector<std::pair<std::string, double>>, std::string> rows(const std::string& reply) {
    std::vector<std::pair<std::string, double>> out;
    // Expects a search reply: parsing a "REJECTED ..." text throws, and both members must exist
    // because the value is const.
    const json value = json::parse(reply);
    for (const auto& row : value["data"]) {
      // A null item becomes "null" and a null score -1.0, so {"item":null,"score":1.0} reads as
      // ("null", 1.0). An item object without a name gives "".
      out.emplace_back(row["item"].is_object() ? row["item"].value("name", "") : "null",
                       row["score"].is_null() ? -1.0 : row["score"].get<double>());
    }
    return {out, value["result_type"].get<std::string>()};
  }
  // The first row's name; "" without rows.
  std::string first(const std::string& reply) {
    const auto all = names(reply);
    return all.empty() ? "" : all.front();
  }
  std::vector<std::string> names(const std::string& reply) {
    std::vector<std::string> out;
    // The loop runs over a member of a temporary pair; binding the range to that member keeps the
    // whole pair alive until the loop ends.
    for (auto& [name, score] : rows(reply).first) out.push_back(name);
    return out;
  }

  // Needs a window labelled "main", the target of the event sent when a preview is cancelled.
  platform::shell::FakeShell shell_{runtime::testing::builder_with({"main"})};
  application_settings::SettingsCell settings_;
  realms::RealmSlot active_realm_;
  items::RealmIndexMaps realm_maps_;
  CalcStateCell calc_;
  SearchModOutput mod_output_;
  // Atomic because a search may read them from another thread, as the queued-task test does.
  std::atomic<bool> search_mod_shown_{false}, preview_open_{false}, browser_open_{false}, revert_blocked_{false};
  SearchHooks hooks_;
  SearchLimits limits_;
  // Its commands keep references to the cells, flags and hooks above. Members are destroyed in
  // reverse order, so the registry goes before them.
  commands::CommandRegistry registry_;
  int previews_closed_ = 0;
  std::vector<std::pair<std::vector<std::string>, std::string>> snippets_;
};

const std::vector<std::string> kFallbackNames = {"Search the Web", "Command History", "User Manual",
                                                 "Clipboard History", "Vantrel Notes"};
const std::vector<std::string> kUrlNames = {"Command History", "User Manual", "Clipboard History", "Vantrel Notes"};

TEST_F(SearchCommandTest, EmptyQueriesAndTheSearchModAnswer) {
  set([](auto& s) { s.showFallbackResults = true; });
  EXPECT_EQ(search(""), R"({"data":[],"result_type":"empty"})");
  set([](auto& s) { s.showFallbackResults = false; });
  EXPECT_EQ(search(""), R"({"data":[],"result_type":"empty"})");
  // The fallback setting made no difference to an empty query above; this flag does, with the
  // setting still off.
  search_mod_shown_ = true;
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);  // the timing is a debug line
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(search(""), fallback_reply());
  // The duration varies from run to run, so the line is compared up to it.
  EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("[M] Search took "));
}

TEST_F(SearchCommandTest, ContentAndDictionaryPrefixes) {
  set([](auto& s) {
    // The dictionary prefix includes its blank: "define cat" leaves "cat" as the word to look up.
    s.searchTextInFilePrefix = "'";
    s.dictionaryPrefix = "define ";
  });
  // The prefix alone is an ordinary query.
  EXPECT_EQ(rows(search("'")).second, "search");
  // Only blanks follow the prefix, so no text is left to search; the answer is the same single
  // null row as for a content search without hits.
  EXPECT_EQ(search("'   "), R"({"data":[{"item":null,"score":1.0}],"result_type":"empty"})");
  const auto content = rows(search("'grocery"));
  ASSERT_EQ(content.first.size(), 1u);
  EXPECT_EQ(content.first[0].first, "notes.txt");
  ASSERT_EQ(snippets_.size(), 1u);
  // The snippets are asked for with the path of the hit and the query without its prefix.
  EXPECT_EQ(snippets_[0], (std::pair<std::vector<std::string>, std::string>{{"/home/u/notes.txt"}, "grocery"}));
  // A content query without hits.
  EXPECT_EQ(search("'zebra"), R"({"data":[{"item":null,"score":1.0}],"result_type":"empty"})");

  EXPECT_EQ(search("define cat"),
            std::string(R"({"data":[{"item":{"kind":"Lookup","name":"Define \"cat\"","rkh":"Get definition",)"
                        R"("type":"Type a word to get the definition"},"score":1.0},)") +
                kFallbackData + R"(],"result_type":"search"})");
  // The typed text is lowered before the comparison, so the capital D still matches; with no word
  // after the prefix, the row shows a placeholder.
  EXPECT_EQ(first(search("Define ")), "Define ...");
  // A prefix with capitals never matches the lowered query.
  set([](auto& s) { s.dictionaryPrefix = "Define "; });
  EXPECT_NE(first(search("Define cat")), "Define \"cat\"");
}

TEST_F(SearchCommandTest, EmptyPrefixesTurnTheirFeaturesOff) {
  set([](auto& s) {
    s.searchTextInFilePrefix = "";
    s.dictionaryPrefix = "";
  });
  // An item row comes first, so neither the content search nor the dictionary row has taken over
  // the ordinary query.
  EXPECT_EQ(first(search("safari")), "Safari");
}

TEST_F(SearchCommandTest, UrlLikeQueries) {
  const std::pair<const char*, bool> cases[] = {
      {"vantrel.io", true},   {".io", true},           {"http://x", true},
      {"https://a b", false}, {"www.example", true},   {"localhost:3000", true},
      {"example.com", true},  {"example.com ", false}, {"a.net", true},
      {"a.dev", true},        {"a.org", true},         {"o", false},
      {"example", false},     {"io", false},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(is_url_like(query), expected) << query;

  const auto reply = rows(search("nohits.io"));
  // Five rows and not six: the web search row moves to the top with score 500 and is not repeated
  // among the fallback rows.
  ASSERT_EQ(reply.first.size(), 5u);
  EXPECT_EQ(reply.first[0], (std::pair<std::string, double>{"Search the Web", 500.0}));
  EXPECT_EQ(names(search("nohits.io")), (std::vector<std::string>{"Search the Web", "Command History", "User Manual",
                                                                  "Clipboard History", "Vantrel Notes"}));
}

TEST_F(SearchCommandTest, FallbackRowsByHitCount) {
  // A query without hits gets no rows at all while the fallback setting is off.
  EXPECT_EQ(search("zzqx"), R"({"data":[],"result_type":"search"})");
  set([](auto& s) { s.showFallbackResults = true; });
  EXPECT_EQ(search("zzqx"), fallback_reply());
  set([](auto& s) { s.showFallbackResults = false; });
  // One hit of the same name and kind as a fallback row keeps that row out.
  EXPECT_EQ(names(search("command history")),
            (std::vector<std::string>{"Command History", "Search the Web", "User Manual", "Clipboard History",
                                      "Vantrel Notes"}));
  // Five hits and the calculator row: nothing appended.
  const auto alpha = names(search("alpha", true));
  // Five items plus the calculator row make six. The calculator row is first and carries the typed
  // text as its name.
  ASSERT_EQ(alpha.size(), 6u);
  EXPECT_EQ(alpha.front(), "alpha");
}

TEST_F(SearchCommandTest, QuickReminderCalculatorAndPinnedSuperlink) {
  // The text after "r " becomes the row's name, and its score of 10000 goes with the first place.
  EXPECT_EQ(rows(search("r milk")).first.front(), (std::pair<std::string, double>{"milk", 10000.0}));
  EXPECT_EQ(first(search("r ")), "Start typing a reminder");
  set([](auto& s) {
    s.fsMode = "prefix";
    s.fsPrefix = "f ";
  });
  // With the file prefix typed, the "r " behind it no longer starts a reminder.
  const auto file_prefix = names(search("f r milk"));
  EXPECT_TRUE(file_prefix.empty() || file_prefix.front() != "milk");
  set([](auto& s) { s.fsMode = "all"; });

  {
    CalcState& calc = calc_.get_or_create();
    // The guard ends with this block, before the search below reads the answer on the same thread.
    std::lock_guard lock(calc.mutex);
    calc.last_answer = "42";
  }
  const json with_calc = json::parse(search("safari", true));
  EXPECT_EQ(with_calc["data"][0]["item"],
            (json{{"isAlwaysFirst", true}, {"type", "soulver"}, {"result", "42"}, {"name", "safari"}}));
  EXPECT_EQ(with_calc["data"][1]["item"]["name"], "Safari");

  // The pinned superlink comes first and keeps the calculator row out.
  const auto pinned = rows(search("gh", true));
  EXPECT_EQ(pinned.first.front(), (std::pair<std::string, double>{"gh pages", 500000.0}));
  // The superlink also matches "gh" as an ordinary item, so the pinned row must replace that hit
  // and not add to it.
  for (size_t i = 1; i < pinned.first.size(); ++i) EXPECT_NE(pinned.first[i].first, "gh pages");
  EXPECT_EQ(std::count_if(pinned.first.begin(), pinned.first.end(), [](auto& r) { return r.first == "gh"; }), 0);
  // The keyword compares as typed.
  const auto upper = rows(search("GH"));
  // "GH" differs from the trigger "gh" in case, so nothing is pinned, yet the item is still found
  // once by the ordinary query.
  EXPECT_NE(upper.first.front().second, 500000.0);
  EXPECT_EQ(std::count_if(upper.first.begin(), upper.first.end(), [](auto& r) { return r.first == "gh pages"; }), 1);
}

TEST_F(SearchCommandTest, RealmSearcherGlobalAndNotHydrated) {
  auto index = items::open_item_index();
  ASSERT_TRUE(index);
  {
    // The writer is committed and gone before the reader is opened, so the reader sees the
    // document.
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_document(doc("realm.safari", "Safari Realm Copy", "Application", 0)));
    ASSERT_TRUE(writer->commit());
  }
  auto reader = sorvane::IndexReader::open(*index);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(realm_maps_.searchers.try_put("work", std::make_shared<sorvane::IndexReader>(std::move(*reader)),
                                            std::chrono::milliseconds(100)));
  ASSERT_TRUE(active_realm_.try_set("work", std::chrono::milliseconds(100)));
  // Both indexes hold a match for "safari"; the distinct name shows which one answered.
  EXPECT_EQ(first(search("safari")), "Safari Realm Copy");
  // The global flag passes over the active realm and asks the main index. The query is sent in its
  // array form here.
  EXPECT_EQ(first(call("vantrel_search", json{{"searchQuery", json::array({"safari", false})}, {"global", true}})),
            "Safari");

  // No reader was stored for "home", so the main index answers and the reason is logged.
  ASSERT_TRUE(active_realm_.try_set("home", std::chrono::milliseconds(100)));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(first(search("safari")), "Safari");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[m_search]: realm 'home' not hydrated, using default search\n");
}

TEST_F(SearchCommandTest, DecodingTheQuery) {
  // The rejection is itself a JSON string: it begins with a quote, and quotes inside the message
  // appear escaped.
  const std::string prefix = "REJECTED \"invalid args `searchQuery` for command `vantrel_search`: ";
  struct Case {
    json payload;
    std::string expected;  // "" for a search reply
  };
  const Case cases[] = {
      {json{{"searchQuery", {{"with_soulver_active", false}, {"extra", 1}, {"query", "safari"}}}}, ""},
      {json{{"searchQuery", {{"query", "safari"}}}}, ""},
      {json{{"searchQuery", json::array({"safari", nullptr})}}, ""},
      {json::parse(R"({"searchQuery": ["safari"]})"),
       prefix + "invalid length 1, expected struct VantrelSearchQuery with 2 elements\""},
      {json::parse(R"({"searchQuery": ["safari", null, 1]})"),
       prefix + "invalid length 3, expected 2 elements in sequence\""},
      {json{{"searchQuery", {{"with_soulver_active", true}}}}, prefix + "missing field `query`\""},
      {json{{"searchQuery", "safari"}},
       prefix + "invalid type: string \\\"safari\\\", expected struct VantrelSearchQuery\""},
  };
  for (const Case& c : cases) {
    const std::string reply = call("vantrel_search", c.payload);
    // An empty expectation marks a payload that must decode; the search then has to find the item,
    // which proves that the query text arrived.
    if (c.expected.empty()) {
      EXPECT_EQ(first(reply), "Safari") << c.payload.dump();
    } else {
      EXPECT_EQ(reply, c.expected) << c.payload.dump();
    }
  }
}

TEST_F(SearchCommandTest, DuplicateQueryMemberIsRefused) {
  // A DOM payload cannot hold a key twice: decode from the text form.
  auto value = sorvane::read_json_text<VantrelSearchQuery>(R"({"query": "a", "query": "b"})");
  ASSERT_FALSE(value);
  EXPECT_TRUE(value.error().starts_with("duplicate field `query`")) << value.error();
}

TEST_F(SearchCommandTest, BusyLocksGiveTheirAnswers) {
  {
    // A held write lock keeps readers out, so the search gives up after 20 ms and answers with the
    // fallback rows, although "safari" has a hit.
    Holder held([this] { return settings_.write(); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(search("safari"), fallback_reply());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[m_search]: failed to acquire settings read lock\n");
  }
  {
    // The active realm cannot be read: the main searcher, no message.
    ASSERT_TRUE(active_realm_.try_set("home", std::chrono::milliseconds(100)));
    // The realm is set before its lock is taken. An unreadable realm counts as none, which is why
    // nothing is logged, unlike the busy map below.
    Holder held([this] { return std::unique_lock(active_realm_.mutex_for_tests()); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(first(search("safari")), "Safari");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  {
    // A map that is busy past its limit is treated like a realm without a reader, with the same
    // message.
    Holder held([this] { return std::unique_lock(realm_maps_.searchers.mutex_for_tests()); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(first(search("safari")), "Safari");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[m_search]: realm 'home' not hydrated, using default search\n");
  }
  // Without an active realm the search goes straight to the main reader, whose lock is the one
  // held next.
  ASSERT_TRUE(active_realm_.try_set(std::nullopt, std::chrono::milliseconds(100)));
  {
    Holder held([this] { return std::unique_lock(cells_.search_reader()->lock); });
    // The same text was answered in the blocks above, yet without a searcher its earlier rows are
    // not used: the reply is empty.
    EXPECT_EQ(search("safari"), R"({"data":[],"result_type":"search"})");
  }
  application_settings::SettingsCell unset;
  // Spelled out instead of calling context(), because the settings member is a reference and
  // cannot be pointed at another cell afterwards.
  SearchContext missing{shell_,
                        unset,
                        cells_,
                        active_realm_,
                        realm_maps_,
                        calc_,
                        search_mod_shown_,
                        mod_output_,
                        hooks_,
                        record_snippets(),
                        limits_};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(search_reply_text(*vantrel_search_impl(missing, {"safari", {}}, {})), fallback_reply());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[m_search]: APP_SETTINGS not initialized\n");
}

// The dispatcher's thread only queues the search; the answer comes from the
// task. A pasted blob is answered without the heavy part.
TEST_F(SearchCommandTest, TheSearchRunsAsATaskAndBoundsTheQuery) {
  // A second registry whose spawner only stores the task, so the moment it runs is the test's
  // choice.
  commands::CommandRegistry registry;
  std::vector<std::function<void()>> tasks;
  bind_search_commands(registry, context(), [&tasks](std::function<void()> task) { tasks.push_back(std::move(task)); });
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request(
      "vantrel_search", json{{"searchQuery", {{"query", "safari"}, {"with_soulver_active", false}}}}, answer)));
  // A wait of zero just looks: dispatch has returned and no answer has been given.
  EXPECT_FALSE(answer->wait(std::chrono::milliseconds(0)));
  ASSERT_EQ(tasks.size(), 1u);
  std::thread(tasks.front()).join();
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(first(answer->text), "Safari");

  // The limit is 8 * 1024 = 8192 bytes: 8193 gives the empty answer without a search, while 8192
  // is still searched.
  EXPECT_EQ(search(std::string(kMaxSearchQueryBytes + 1, 'a')), R"({"data":[],"result_type":"empty"})");
  // Just under the bound, one long word: answered (matched exactly, not fuzzed).
  const std::string reply = search(std::string(kMaxSearchQueryBytes, 'q'));
  EXPECT_EQ(json::parse(reply)["result_type"], "search");
}

TEST_F(SearchCommandTest, AnOpenPreviewIsClosedOnTheMainThread) {
  preview_open_ = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(first(search("safari")), "Safari");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[event] Canceling preview from search\n"),
            std::string::npos);
  // The search only queues the close for the main thread; the fake shell runs it here, and the
  // hook then clears the flag.
  shell_.run_pending();
  EXPECT_EQ(previews_closed_, 1);
  EXPECT_FALSE(preview_open_);
  bool sent = false;
  for (const auto& e : shell_.emitted()) {
    if (e.event == "renderer-action" && e.target == "main") {
      EXPECT_EQ(e.payload, (json{{"act", "cancel-preview-from-search"}, {"data", nullptr}}));
      sent = true;
    }
  }
  EXPECT_TRUE(sent);
  browser_open_ = true;
  // An open in-app browser gives the fallback rows even for a text that has a hit.
  EXPECT_EQ(search("safari"), fallback_reply());
}

TEST_F(SearchCommandTest, ClearSoulverForgetsTheAnswerOnceTheStateExists) {
  EXPECT_EQ(call("clear_soulver", json::object()), "null");
  // Clearing before the first use must not create the calculator state.
  EXPECT_EQ(calc_.get(), nullptr);
  {
    CalcState& calc = calc_.get_or_create();
    std::lock_guard lock(calc.mutex);
    calc.last_answer = "42";
  }
  search_mod_shown_ = true;
  EXPECT_EQ(call("clear_soulver", json::object()), "null");
  EXPECT_FALSE(search_mod_shown_);
  EXPECT_FALSE(calc_.get()->last_answer);
  // The calculator row is still shown after clearing, with an empty result in place of "42".
  EXPECT_EQ(json::parse(search("safari", true))["data"][0]["item"]["result"], "");
}

TEST_F(SearchCommandTest, TheFieldsSearchesAreCountedForTheCalculatorTheRealmEditorsAreNot) {
  search("12*3");
  search("12*34");
  EXPECT_EQ(calc_.searches.load(), 2u);
  // A search marked global does not come from the main field, so the count stays at 2.
  call("vantrel_search",
       json{{"searchQuery", {{"query", "safari"}, {"with_soulver_active", false}}}, {"global", true}});
  EXPECT_EQ(calc_.searches.load(), 2u);
}

TEST_F(SearchCommandTest, ChangeRootSearchFunctionFlipsAndSaves) {
  const auto path = tmpdir_ / "settings.json";
  const auto where = [&]() -> sorvane::Result<std::filesystem::path> { return path; };
  set([](auto& s) { s.anyWords = false; });
  ::testing::internal::CaptureStdout();
  // Starts from false, so the first call gives true and "Words", the second false and "Phrase";
  // the file is read after each to see that it was saved.
  EXPECT_EQ(change_root_search_function(settings_, where),
            (json{{"anyWords", true}, {"message", "Search function changed to Words"}, {"success", true}}));
  EXPECT_EQ(json::parse(std::ifstream(path))["anyWords"], true);
  EXPECT_EQ(change_root_search_function(settings_, where),
            (json{{"anyWords", false}, {"message", "Search function changed to Phrase"}, {"success", true}}));
  EXPECT_EQ(json::parse(std::ifstream(path))["anyWords"], false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Updated root search function to Words\nUpdated root search function to Phrase\n");

  {
    // A read lock is enough to make this fail, since the flip needs the settings for writing.
    Holder held([this] { return settings_.read(); });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(change_root_search_function(settings_, where),
              (json{{"message", "Failed to change search function"}, {"success", false}}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERR_MESSAGE: Failed to change search function\n");
  }
  // The refused call left the value at false, so the next flip gives true.
  EXPECT_FALSE(settings_.snapshot()->anyWords);

  // A failed write is reported; the reply and the change stay.
  ::testing::internal::CaptureStderr();
  // The directory does not exist, so the file cannot be written while the flip in memory still
  // succeeds.
  const auto nowhere = [&]() -> sorvane::Result<std::filesystem::path> { return tmpdir_ / "missing" / "s.json"; };
  EXPECT_EQ(change_root_search_function(settings_, nowhere)["anyWords"], true);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("Failed to write settings to disk: "));
}

TEST_F(SearchCommandTest, SetModeForceStoresTheModeUnlessRevertIsBlocked) {
  // The current mode is shared by the whole process, so it is set here and put back at the end for
  // the tests that follow.
  runtime::CURRENT_MODE.init(runtime::kSearchResultsMode);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call("set_mode_force", json{{"mode", "color-picker"}}), "null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Forcing mode to: color-picker\n");
  EXPECT_EQ(runtime::CURRENT_MODE.get(), "color-picker");
  revert_blocked_ = true;
  // A blocked change still answers null; only the stored mode shows that it was refused.
  EXPECT_EQ(call("set_mode_force", json{{"mode", "emoji-picker"}}), "null");
  EXPECT_EQ(runtime::CURRENT_MODE.get(), "color-picker");
  // Called directly, the task stores the mode although the block is still on, so the check belongs
  // to the command and not to this function.
  force_mode_task("");
  EXPECT_EQ(runtime::CURRENT_MODE.get(), "");
  runtime::CURRENT_MODE.replace(runtime::kSearchResultsMode);
}

// The built-in items as the catalogue makes them: the destructive one has
// the extra word "history" and ranks above its sibling by kind alone.
TEST_F(SearchCommandTest, ClipboardHistoryRanksAboveClearingIt) {
  // Both items get usage 2, so usage cannot decide between them. Each extra word is added as a
  // further value of the same field.
  const auto builtin = [&](std::string id, std::string name, std::string kind, std::string abbrev,
                           std::vector<std::string> words) {
    std::vector<std::pair<sorvane::Field, Value>> more = {{f().origin, std::string("vantrel")},
                                                          {f().abbrev, std::move(abbrev)}};
    for (auto& word : words) more.emplace_back(f().words, std::move(word));
    return doc(std::move(id), std::move(name), std::move(kind), 2, std::move(more));
  };
  add_segment({
      builtin("vantrel-55", "Clipboard History", "Vantrel", "ch", {}),
      builtin("vantrel-56", "Clear Clipboard History", "Command", "cch", {"history"}),
  });
  // The last pair is the counterpart: once "clear" is typed, the clearing item must come first.
  const std::pair<std::string, std::string> cases[] = {
      {"clipboard", "Clipboard History"},
      {"clipboard history", "Clipboard History"},
      {"Clipboard History", "Clipboard History"},
      {"clear clip", "Clear Clipboard History"},
  };
  for (const auto& [query, top] : cases) {
    const auto found = names(search(query));
    ASSERT_FALSE(found.empty()) << query;
    EXPECT_EQ(found.front(), top) << query << ": " << ::testing::PrintToString(found);
  }
}

// A text searched again within seconds is answered from the rows kept for
// it, and those must be the rows a search would give: the replies of a
// registry that keeps no rows are the reference. A commit (a new searcher)
// and a setting that changes the query each make a new search.
TEST_F(SearchCommandTest, ATextSearchedAgainGetsTheRowsOfANewSearch) {
  commands::CommandRegistry fresh;
  SearchContext without_rows = context();
  // A null cache means that no rows are kept. The settings and index are the same as for the
  // fixture's registry, so a differing reply points to the kept rows.
  without_rows.rows_cache = nullptr;
  bind_search_commands(fresh, std::move(without_rows), [](std::function<void()> task) { task(); });
  const auto fresh_search = [&](const std::string& query) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(fresh.dispatch(commands::testing::make_request(
        "vantrel_search", json{{"searchQuery", {{"query", query}, {"with_soulver_active", false}}}}, answer)));
    EXPECT_TRUE(answer->wait());
    return answer->text;
  };
  // Growing prefixes as typed, the same text in another case, a superlink trigger, and a text
  // without hits.
  const std::vector<std::string> queries = {"a",  "al", "alp",   "alpha", "alpha t", "Alpha T",         "sa",
                                            "gh", "no", "notes", "co",    "his",     "command history", "zzz"};
  const auto all_match = [&](const char* when) {
    // The second round repeats every text soon after the first, when its rows can come from the
    // cache.
    for (int round = 0; round < 2; ++round) {
      for (const auto& query : queries) EXPECT_EQ(search(query), fresh_search(query)) << when << ": " << query;
    }
  };
  all_match("at first");
  add_segment({doc("alpha.6", "Alphabet Soup", "Application", 40), doc("app.notes", "Notes", "Application", 9)});
  // "al" was searched before the commit; seeing the new item first shows that the old rows were
  // dropped.
  ASSERT_EQ(first(search("al")), "Alphabet Soup");
  all_match("after a commit");
  const auto has_file = [&] {
    const auto found = names(search("notes"));
    return std::find(found.begin(), found.end(), "notes.txt") != found.end();
  };
  ASSERT_TRUE(has_file());
  set([](auto& s) { s.fsMode = "none"; });
  // "notes" was searched a moment ago with files on, so rows kept under that setting would still
  // contain the file.
  ASSERT_FALSE(has_file());
  all_match("with files off");
}

}  // namespace
}  // namespace search
