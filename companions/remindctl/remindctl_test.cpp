/*
 * Tests the reminders tool at two levels, against a store file in a temporary folder. The
 * RemindctlTest fixture calls run() inside the test process, collects its output in a string and
 * reads or writes the store's JSON directly, so a test can compare the printed form of a reminder
 * with the stored one. RemindctlProgram starts the built program instead, to check exit statuses,
 * the two output streams and the locking between processes. State passes from one command to the
 * next through the store file, so the order of commands within a test matters.
 */
#include "companions/remindctl/remindctl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/temp_tree_test_support.h"

namespace remindctl {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using platform::testing_support::TempTree;

// TZ set for one scope, and the process's zone read again on both ends.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may refer to storage that setenv changes.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    // A TZ that was unset is removed again rather than set to an empty string, which would be a
    // setting of its own.
    old_ ? ::setenv("TZ", old_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Holds no value when TZ was not set at construction.
  std::optional<std::string> old_;
};

struct Outcome {
  int status;
  std::string out;
};

// Returns the bytes unchanged. A file that cannot be opened reads as an empty string, so an empty
// result does not show that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts each test with a fresh temporary tree and no store file. The member order matters: store_
// is built from tree_. In the POSIX notation used for zone_ the sign counts west of Greenwich, so
// JST-9 is nine hours ahead of UTC and 09:30 local time is 00:30 UTC.
class RemindctlTest : public ::testing::Test {
 protected:
  Outcome run_args(std::vector<std::string> args) {
    std::ostringstream out;
    const int status = run(args, sorvane::Result<fs::path>(store_), out);
    return {status, out.str()};
  }
  // For commands that must succeed and print JSON. A wrong status is recorded without stopping; if
  // the output is then empty or malformed, json::parse throws and the test ends as failed.
  json run_json(std::vector<std::string> args) {
    const Outcome r = run_args(std::move(args));
    EXPECT_EQ(r.status, 0) << r.out;
    return json::parse(r.out);
  }
  // Reads the file without going through run(), which shows what the printed form converts or
  // hides: list ids, local due dates and the 0-9 priority scale. Throws if the file is missing or
  // empty.
  json stored() { return json::parse(read_file(store_)); }
  void write_store(const json& store) {
    fs::create_directories(store_.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next run() reads it.
    std::ofstream(store_) << store.dump();
  }

  TempTree tree_;
  fs::path store_ = tree_ / "data/vantrel-reminders/store.json";
  // Due dates are local time: a fixed zone without daylight saving.
  ScopedZone zone_{"JST-9"};
};

TEST_F(RemindctlTest, RefusedCommandLinesPrintNothingAndTouchNoStore) {
  // The list Work and the reminder R1 exist, so the cases below that name Work are refused for
  // their other arguments and not for an unknown list.
  write_store({{"lists", {{{"id", "L1"}, {"title", "Work"}, {"color", {0, 0, 1}}}}},
               {"reminders", {{{"id", "R1"}, {"list", "L1"}, {"title", "a"}}}}});
  const std::string before = read_file(store_);
  // The first date case lacks only its time zone, and r1 differs from the stored R1 only in letter
  // case.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"lists"},
      {"Show-lists"},
      {"show"},
      {"show", "--list"},  // an option without a value is not given
      {"show", "--list", "Nope"},
      {"add", "--list", "Work"},
      {"add", "--reminder", "x"},
      {"add", "--list", "Nope", "--reminder", "x"},
      {"add", "--list", "Work", "--reminder", "x", "--due-date", "2025-03-04T17:30:00"},
      {"add", "--list", "Work", "--reminder", "x", "--due-date", "tomorrow"},
      {"delete"},
      {"complete", "--reminder-id", "r1"},  // identifiers match exactly
      {"uncomplete", "--reminder-id", "nope"},
  };
  for (const auto& args : cases) {
    const Outcome r = run_args(args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
  }
  // Compared byte for byte after all the cases, so even a rewrite with equal content in another
  // layout would fail.
  EXPECT_EQ(read_file(store_), before);
}

TEST_F(RemindctlTest, AMissingStoreIsMadeWithOneListAndPrintedPrettyOrCompact) {
  // This has to run before show-lists, which creates the file: an unknown sub-command must be
  // refused without making a store.
  EXPECT_EQ(run_args({"unknown"}).status, 1);
  EXPECT_FALSE(fs::exists(store_));

  const Outcome pretty = run_args({"show-lists"});
  EXPECT_EQ(pretty.status, 0);
  EXPECT_EQ(json::parse(pretty.out), json::parse(R"([{"name": "Reminders", "color": "#007AFF"}])"));
  // Parsing discards layout, so the indentation is looked for in the raw text.
  EXPECT_NE(pretty.out.find("\n  "), std::string::npos) << pretty.out;
  const Outcome compact = run_args({"list"});
  // Comparing raw text also fixes the key order, name before color, which the comparison of parsed
  // values above ignores.
  EXPECT_EQ(compact.out, R"([{"name":"Reminders","color":"#007AFF"}])"
                         "\n");

  const json store = stored();
  ASSERT_EQ(store["lists"].size(), 1u);
  // The pattern is that of a random (version 4) UUID: the third group begins with 4 and the fourth
  // with 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(store["lists"][0]["id"].get<std::string>(),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  EXPECT_EQ(store["reminders"], json::array());
  EXPECT_EQ(run_json({"list-reminders"}), json::array());
  // An empty file is a store still to be made.
  std::ofstream(store_, std::ios::trunc).flush();
  EXPECT_EQ(run_json({"list"}).size(), 1u);
}

// The records leave out different fields, and an absent field must print as its default: notes,
// due date and completion date as null, completed as false. The list id "gone" matches no list and
// prints as an empty title.
TEST_F(RemindctlTest, PrintsEachReminderFromItsStoredForm) {
  const json due_past = {{"year", 2020}, {"month", 1}, {"day", 2}, {"hour", 9}, {"minute", 30}, {"second", 0}};
  write_store(json::parse(R"({"lists": [
      {"id": "L1", "title": "Work", "color": [0.5, 1.0]},
      {"id": "L2", "title": "Home", "color": [1.0, 0.5, 0.0, 0.2]},
      {"id": "L3", "title": "Empty", "color": [0.2, 0.2, 0.2]}],
    "reminders": [
      {"id": "A", "list": "L1", "title": "plain", "notes": null, "due": null, "completed": false,
       "completionDate": null, "priority": 5},
      {"id": "B", "list": "L2", "title": "done late", "notes": "n", "completed": true,
       "completionDate": "2020-01-03T10:00:00Z", "priority": 3},
      {"id": "C", "list": "L1", "title": "late", "notes": "", "completed": false, "priority": 1},
      {"id": "D", "list": "L2", "title": "ahead", "due": {"year": 2999, "month": 12, "day": 31},
       "completed": false, "priority": 9},
      {"id": "E", "list": "gone", "title": "orphan", "priority": 2}]})"));
  // Reminders B and C get the same past due date, so completion decides between them: B is done
  // and not overdue, C is open and overdue.
  json store = stored();
  store["reminders"][1]["due"] = due_past;
  store["reminders"][2]["due"] = due_past;
  write_store(store);

  // Components are scaled to 0-255 and rounded: 0.5 gives 127.5 and prints as 80, 0.2 gives 51 and
  // prints as 33. Home's fourth component has no effect, and Work's two-component colour is
  // expected as black.
  EXPECT_EQ(run_json({"show-lists"}), json::parse(R"([{"name": "Work", "color": "#000000"},
      {"name": "Home", "color": "#FF8000"}, {"name": "Empty", "color": "#333333"}])"));
  const json all = run_json({"list-reminders"});
  // Due dates go from local time to UTC. D has no time of day and counts as local midnight, so
  // 2999-12-31 00:00 prints as 15:00 UTC on the 30th. Stored priorities 1, 5 and 9 print as 3, 2
  // and 1; the values between them used here, 2 and 3, print as 0.
  EXPECT_EQ(all, json::parse(R"([
      {"id": "A", "title": "plain", "note": null, "list": "Work", "complete": false, "dueDate": null,
       "completionDate": null, "overdue": false, "priority": 2},
      {"id": "B", "title": "done late", "note": "n", "list": "Home", "complete": true,
       "dueDate": "2020-01-02T00:30:00Z", "completionDate": "2020-01-03T10:00:00Z", "overdue": false, "priority": 0},
      {"id": "C", "title": "late", "note": "", "list": "Work", "complete": false,
       "dueDate": "2020-01-02T00:30:00Z", "completionDate": null, "overdue": true, "priority": 3},
      {"id": "D", "title": "ahead", "note": null, "list": "Home", "complete": false,
       "dueDate": "2999-12-30T15:00:00Z", "completionDate": null, "overdue": false, "priority": 1},
      {"id": "E", "title": "orphan", "note": null, "list": "", "complete": false, "dueDate": null,
       "completionDate": null, "overdue": false, "priority": 0}])"));

  // The reminders of one list keep their stored order, although B lies between A and C in the
  // file.
  const json work = run_json({"show", "--list", "Work"});
  ASSERT_EQ(work.size(), 2u);
  EXPECT_EQ(work[0]["id"], "A");
  EXPECT_EQ(work[1]["id"], "C");
  // A known list without reminders succeeds with an empty array, whereas an unknown title exits
  // with status 1.
  EXPECT_EQ(run_json({"show", "--list", "Empty"}), json::array());
}

TEST_F(RemindctlTest, AddStoresTheReminderInTheNamedList) {
  ASSERT_EQ(run_args({"list"}).status, 0);
  // Quotes, backquotes and shell syntax in a title must be stored character for character.
  const std::string title = R"(Say "hi" $(touch x) `id`; 'ok')";
  ASSERT_EQ(run_args({"add", "--reminder", title, "--list", "Reminders", "--note", "two\nlines", "--due-date",
                      "2025-03-04T18:30:00+01:00"})
                .status,
            0);
  json reminder = stored()["reminders"][0];
  EXPECT_EQ(reminder["title"], title);
  EXPECT_EQ(reminder["notes"], "two\nlines");
  // The record refers to its list by id, although the command line names the list by title.
  EXPECT_EQ(reminder["list"], stored()["lists"][0]["id"]);
  // 17:30 UTC is 02:30 the next day in the local zone.
  EXPECT_EQ(reminder["due"], json::parse(R"({"year":2025,"month":3,"day":5,"hour":2,"minute":30,"second":0})"));
  EXPECT_EQ(reminder["priority"], 0);
  EXPECT_EQ(reminder["completed"], false);
  EXPECT_TRUE(std::regex_match(reminder["id"].get<std::string>(), std::regex("[0-9A-F-]{36}")));

  const json printed = run_json({"list-reminders"})[0];
  // The instant survives both conversions: 18:30 at +01:00 is stored as 02:30 local time on the
  // 5th and printed as 17:30 UTC on the 4th.
  EXPECT_EQ(printed["dueDate"], "2025-03-04T17:30:00Z");
  EXPECT_EQ(printed["note"], "two\nlines");

  // Fractions of a second, as a page's ISO timestamp carries them, are dropped.
  ASSERT_EQ(
      run_args({"add", "--list", "Reminders", "--reminder", "ms", "--due-date", "2025-03-04T09:00:00.750Z"}).status, 0);
  EXPECT_EQ(run_json({"list-reminders"})[1]["dueDate"], "2025-03-04T09:00:00Z");
}

TEST_F(RemindctlTest, PriorityOptionMapsToTheStoredScale) {
  // The option's 1, 2 and 3 (low to high) are stored as 9, 5 and 1, and other numbers as 0. Text
  // is read as a leading number: "3rd" counts as 3, a blank before the 2 is skipped, and "x" gives
  // 0.
  const std::vector<std::pair<std::string, int>> cases = {{"1", 9},   {"2", 5}, {"3", 1},  {"7", 0}, {"0", 0},
                                                          {"3rd", 1}, {"x", 0}, {"-1", 0}, {" 2", 5}};
  for (const auto& [given, expected] : cases) {
    ASSERT_EQ(run_args({"add", "--list", "Reminders", "--reminder", given, "--priority", given}).status, 0);
    // The store grows with every case; back() is the reminder just added, since new ones go at the
    // end.
    EXPECT_EQ(stored()["reminders"].back()["priority"], expected) << given;
  }
}

TEST_F(RemindctlTest, CompleteUncompleteAndDeleteChangeOneReminder) {
  ASSERT_EQ(run_args({"add", "--list", "Reminders", "--reminder", "one"}).status, 0);
  ASSERT_EQ(run_args({"add", "--list", "Reminders", "--reminder", "two"}).status, 0);
  const std::string id = stored()["reminders"][0]["id"];

  // Both bounds are whole seconds, like the printed date, so a completion within the same second
  // still satisfies the inclusive comparisons below.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(run_args({"complete", "--reminder-id", id}).status, 0);
  json one = run_json({"list-reminders"})[0];
  EXPECT_EQ(one["complete"], true);
  std::tm tm{};
  std::istringstream(one["completionDate"].get<std::string>()) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  // timegm reads the fields as UTC. mktime would take them as local time and be nine hours off in
  // this fixture's zone.
  EXPECT_GE(::timegm(&tm), before);
  EXPECT_LE(::timegm(&tm), std::time(nullptr));

  ASSERT_EQ(run_args({"uncomplete", "--reminder-id", id}).status, 0);
  one = run_json({"list-reminders"})[0];
  EXPECT_EQ(one["complete"], false);
  // Undoing a completion must also clear its date, not only the flag.
  EXPECT_EQ(one["completionDate"], nullptr);

  ASSERT_EQ(run_args({"delete", "--reminder-id", id}).status, 0);
  const json left = run_json({"list-reminders"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["title"], "two");
  // The id is gone after the first delete, so repeating the command is refused.
  EXPECT_EQ(run_args({"delete", "--reminder-id", id}).status, 1);
}

TEST_F(RemindctlTest, AStoreThatCannotBeUsedIsRefusedAndLeftAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"a folder in its place", [&] { fs::create_directories(store_); }},
      {"a file in place of its folder", [&] { tree_.file("data/vantrel-reminders", "x"); }},
      {"not JSON", [&] { tree_.file("data/vantrel-reminders/store.json", "{\"lists\": ["); }},
      {"not a store", [&] { tree_.file("data/vantrel-reminders/store.json", R"({"lists": 3})"); }},
  };
  for (const auto& c : cases) {
    // Each case starts without a data folder; otherwise what the previous case left would be in
    // the way, such as a folder where a file is needed.
    fs::remove_all(tree_ / "data");
    c.prepare();
    // One command that only reads and one that would change the store, since both must refuse it.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"list-reminders"}, {"add", "--list", "Reminders", "--reminder", "x"}}) {
      const Outcome r = run_args(args);
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_TRUE(r.out.starts_with("Permission denied: ")) << c.name << ": " << r.out;
      EXPECT_EQ(r.out.back(), '\n') << c.name;
    }
  }
  // Checks what the last case left on disk, so "not a store" has to stay at the end of the list.
  EXPECT_EQ(read_file(store_), R"({"lists": 3})");
  // Options are checked before the store is opened.
  EXPECT_EQ(run_args({"add", "--list", "Reminders"}).out, "");

  if (::geteuid() != 0) {  // permission bits do not bind the superuser
    fs::remove_all(tree_ / "data");
    // This run creates a valid store, so the refusal below can come only from the permission bits
    // removed next.
    ASSERT_EQ(run_args({"list"}).status, 0);
    fs::permissions(store_, fs::perms::none);
    const Outcome r = run_args({"list"});
    EXPECT_EQ(r.out.find("Permission denied: "), 0u) << r.out;
    EXPECT_NE(r.out.find(std::strerror(EACCES)), std::string::npos) << r.out;
  }
}

// The program itself, as the application runs it.
class RemindctlProgram : public RemindctlTest {
 protected:
  // The child finds the fixture's store through REMINDCTL_STORE, so stored() sees what it wrote.
  // Its TZ is UTC and not the fixture's zone.
  platform::Command command(std::vector<std::string> args) {
    return {REMINDCTL, std::move(args), std::nullopt, {{"REMINDCTL_STORE", store_.string()}, {"TZ", "UTC"}}};
  }
};

TEST_F(RemindctlProgram, HelpOnRequestAndUsageWithoutACommand) {
  auto help = platform::run_program(command({"--help"}));
  ASSERT_TRUE(help) << help.error();
  EXPECT_EQ(help->status.code, 0);
  EXPECT_TRUE(help->out.starts_with("Usage: remindctl <command>")) << help->out;
  EXPECT_NE(help->out.find("list-reminders"), std::string::npos);

  auto bare = platform::run_program(command({}));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->status.code, 1);
  EXPECT_EQ(bare->out, "") << "standard output is the application's";
  EXPECT_TRUE(bare->err.starts_with("Usage: remindctl")) << bare->err;
  // Neither asking for help nor leaving out the command may create a store.
  EXPECT_FALSE(fs::exists(store_));
}

TEST_F(RemindctlProgram, UsesTheStoreItIsPointedAtAndExitsWithItsStatus) {
  auto lists = platform::run_program(command({"show-lists"}));
  ASSERT_TRUE(lists) << lists.error();
  EXPECT_EQ(lists->status.code, 0);
  EXPECT_EQ(json::parse(lists->out)[0]["name"], "Reminders");
  EXPECT_TRUE(fs::exists(store_));

  auto refused = platform::run_program(command({"add", "--list", "Nope", "--reminder", "x"}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code, 1);
  EXPECT_EQ(refused->out, "");

  fs::remove(store_);
  // A folder at the store's path makes it unusable whatever the user's rights, so this check also
  // works for the superuser.
  fs::create_directories(store_);
  auto denied = platform::run_program(command({"list"}));
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status.code, 1);
  EXPECT_TRUE(denied->out.starts_with("Permission denied: ")) << denied->out;
}

// The store does not exist when the children start, so they compete both to create it and to add
// to it. Without the lock, two runs could read the same content and the later rename would drop
// the other's reminder.
TEST_F(RemindctlProgram, ConcurrentAddsAreAllKept) {
  // Tied to the titles expected below. From ten runs on, the text sort would also put r10 before
  // r2.
  constexpr int kRuns = 8;
  std::vector<platform::ChildProcess> children;
  for (int i = 0; i < kRuns; ++i) {
    auto child =
        platform::start_program(command({"add", "--list", "Reminders", "--reminder", "r" + std::to_string(i)}));
    ASSERT_TRUE(child) << child.error();
    children.push_back(std::move(*child));
  }
  // Waiting begins only after all the children have been started; waiting inside the first loop
  // would run them one by one.
  for (auto& child : children) {
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
  }
  std::vector<std::string> titles;
  const json store = stored();
  for (const auto& r : store["reminders"]) titles.push_back(r["title"]);
  // The order in which the children get the lock is not fixed, so the titles are sorted before
  // comparing.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}));
  // More than one list would mean that a run had added the default list to a store already made.
  EXPECT_EQ(stored()["lists"].size(), 1u);
}

}  // namespace
}  // namespace remindctl
