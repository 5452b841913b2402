/*
 * These tests pin down the command history through its two entrances: the bound page commands,
 * reached through a dispatcher, and the append, delete, entry and id-parsing functions called
 * directly. The fixture points both at one JSON file in a temporary tree and gives them a clock
 * that the test sets, so ids and stored bytes are predictable. A test usually writes the starting
 * file, acts, then reads the file back and compares it along with the reply and the printed line.
 * The last test runs appends and deletions on several threads against the same file to show that
 * neither undoes the other.
 */
#include "search/command_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/test_request.h"
#include "platform/temp_tree_test_support.h"
#include "sorvane-common/json.h"

namespace search {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// With the clock fixed here, the first entry of an empty history has this number both as its
// creation time and as its id.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Binary mode hands back the stored bytes unchanged, which the comparisons of indentation and of
// untouched files depend on.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class CommandHistoryTest : public ::testing::Test {
 protected:
  CommandHistoryTest() {
    // The callbacks capture the fixture, so a later change of now_ reaches commands that are
    // already bound. The binding takes file_ itself by value: a member replaced afterwards, such
    // as notify, is seen by direct calls that pass file_ but not by the registry.
    file_.path = [this]() -> sorvane::Result<fs::path> { return path(); };
    file_.now_ms = [this] { return now_.load(); };
    bind_command_history_commands(registry_, file_, [this](json item) {
      std::lock_guard lock(started_mutex_);
      started_.push_back(std::move(item));
    });
  }

  fs::path path() const { return tree_ / "command-history.json"; }
  void write(std::string_view text) const { tree_.file("command-history.json", text); }
  json stored() const { return json::parse(read_file(path())); }

  // One call through the dispatcher: (resolved, reply text).
  std::pair<bool, std::string> call(const std::string& name, json args = json::object()) {
    // The answer is shared with the request, so it stays alive while either side holds it. Waiting
    // comes before reading, and the lock covers the copy of both members, since the reply may be
    // given on another thread.
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    std::lock_guard lock(answer->mutex);
    return {answer->ok, answer->text};
  }
  // The same with what it printed on standard output.
  std::tuple<bool, std::string, std::string> call_printing(const std::string& name, json args = json::object()) {
    ::testing::internal::CaptureStdout();
    // The call has waited for its reply before the capture is ended, so what the command prints
    // before replying is part of the returned text.
    auto [ok, text] = call(name, std::move(args));
    return {ok, text, ::testing::internal::GetCapturedStdout()};
  }

  platform::testing_support::TempTree tree_;
  // Atomic because the concurrent test has several appending threads read it through now_ms.
  std::atomic<std::int64_t> now_{kNow};
  CommandHistoryFile file_;
  commands::CommandRegistry registry_;
  std::mutex started_mutex_;
  std::vector<json> started_;
};

TEST(CommandHistoryEntry, CopiesTheItemsMembersAndChoosesItsType) {
  struct Case {
    json item;
    json kind, name, query;
    std::string type;
  };
  // A "type" that is present settles the matter even when it is not a text: {"type": 5, "path":
  // "/x"} gives "" and does not fall back to "/x". Members such as kind and name are copied
  // whatever their JSON type, and an item that is no object yields nulls.
  const std::vector<Case> cases = {
      {{{"kind", "Application"}, {"name", "Safari"}}, "Application", "Safari", nullptr, ""},
      {{{"kind", "File"}, {"name", "a.txt"}, {"path", "/home/u/a.txt"}, {"query", "a"}},
       "File",
       "a.txt",
       "a",
       "/home/u/a.txt"},
      {{{"type", "Run Shortcut"}, {"path", "/x"}}, nullptr, nullptr, nullptr, "Run Shortcut"},
      {{{"type", 5}, {"path", "/x"}}, nullptr, nullptr, nullptr, ""},
      {{{"path", json::array()}}, nullptr, nullptr, nullptr, ""},
      {{{"kind", json{{"any", 1}}}, {"name", 7}}, json{{"any", 1}}, 7, nullptr, ""},
      {"just text", nullptr, nullptr, nullptr, ""},
      {42, nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.dump());
    // Comparing the whole object also catches a member too many, not just a wrong value.
    EXPECT_EQ(
        command_history_entry(c.item, 10, 11),
        (json{
            {"createdAt", 10}, {"id", 11}, {"kind", c.kind}, {"name", c.name}, {"query", c.query}, {"type", c.type}}));
  }
}

TEST_F(CommandHistoryTest, AppendsPrettyEntriesWithDistinctIdsAndKeepsTheLastHundred) {
  write("[]");
  ASSERT_TRUE(append_command_history({{"kind", "Application"}, {"name", "Safari"}}, file_));
  // The full text is compared because parsing would hide the indentation, the member order and the
  // absence of a final newline.
  EXPECT_EQ(read_file(path()),
            "[\n  {\n    \"createdAt\": 1700000000000,\n    \"id\": 1700000000000,\n    \"kind\": \"Application\",\n"
            "    \"name\": \"Safari\",\n    \"query\": null,\n    \"type\": \"\"\n  }\n]");
  // Same millisecond: the next id; a clock behind the last id: still above it.
  ASSERT_TRUE(append_command_history({{"name", "b"}}, file_));
  // The greatest id is now kNow + 1, so this append gets max(kNow - 5, kNow + 2) = kNow + 2, while
  // createdAt still records the earlier clock.
  now_ = kNow - 5;
  ASSERT_TRUE(append_command_history({{"name", "c"}}, file_));
  json entries = stored();
  EXPECT_EQ(entries[1]["createdAt"], kNow);
  EXPECT_EQ(entries[1]["id"], kNow + 1);
  EXPECT_EQ(entries[2]["createdAt"], kNow - 5);
  EXPECT_EQ(entries[2]["id"], kNow + 2);

  // Deleting one of two same-millisecond entries leaves the other.
  EXPECT_EQ(call("delete_command_history_item", {{"id", std::to_string(kNow + 1)}}),
            std::make_pair(true, std::string(R"({"success":true})")));
  entries = stored();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["name"], "Safari");
  EXPECT_EQ(entries[1]["name"], "c");

  write("[]");
  now_ = kNow;
  // One append more than the limit: the hundred and first pushes out the oldest, "1", and leaves
  // "2" to "101". The clock stands still throughout, so the ids come from counting upwards.
  for (int i = 1; i <= 101; ++i) ASSERT_TRUE(append_command_history({{"name", std::to_string(i)}}, file_));
  entries = stored();
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front()["name"], "2");
  EXPECT_EQ(entries.back()["name"], "101");
}

TEST_F(CommandHistoryTest, RestartsOnlyAMissingFileOrOneThatIsNotAnArrayKeepingACopy) {
  std::vector<std::string> notices;
  // Set on file_ after the commands were bound, which is enough here because this test appends by
  // direct calls.
  file_.notify = [&notices](std::string text) { notices.push_back(std::move(text)); };
  const struct {
    const char* text;
    bool copied;  // a copy holds the old text, and a notice names it
  } cases[] = {
      {R"({"name": "not a list"})", true},  // valid JSON, not an array
      {"\"text\"", true},
      {"garbage", true},
      {"[1,", true},
      {"{}", false},  // nothing to keep
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Copies left by the previous case are removed first, so the counts below belong to this case
    // alone.
    for (const auto& entry : fs::directory_iterator(tree_.root())) {
      if (entry.path() != path()) fs::remove(entry.path());
    }
    notices.clear();
    write(c.text);
    ASSERT_TRUE(append_command_history({{"name", "new"}}, file_));
    const json entries = stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["name"], "new");
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(tree_.root())) {
      // The rest of a copy's name is not fixed in advance, so copies are found by their prefix and
      // the notice is checked against the name found.
      if (entry.path().filename().string().starts_with("command-history.json.unreadable-"))
        copies.push_back(entry.path());
    }
    ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
    ASSERT_EQ(notices.size(), c.copied ? 1u : 0u);
    if (!c.copied) continue;
    // The copy must hold the old bytes exactly, including text that is not valid JSON.
    EXPECT_EQ(read_file(copies[0]), c.text);
    EXPECT_EQ(notices[0],
              "command-history.json did not hold a command history, so the history starts afresh. "
              "The old file is kept as " +
                  copies[0].string() + ".");
  }
  fs::remove(path());
  ASSERT_TRUE(append_command_history({{"name", "first"}}, file_));
  EXPECT_EQ(stored().size(), 1u);

  // A file that exists but cannot be read is kept; the entry is dropped.
  fs::remove(path());
  // A directory in the file's place exists but cannot be read as a file, which tells this case
  // apart from a missing file, where a new history would be started.
  fs::create_directory(path());
  EXPECT_FALSE(append_command_history({{"name", "lost"}}, file_));
  EXPECT_TRUE(fs::is_directory(path()));

  // No folder: nothing written.
  CommandHistoryFile nowhere = file_;
  nowhere.path = []() -> sorvane::Result<fs::path> { return sorvane::err(std::string("no folder")); };
  EXPECT_FALSE(append_command_history({{"name", "x"}}, nowhere));
}

TEST_F(CommandHistoryTest, DeleteParsesTheIdAndKeepsEverythingElse) {
  // Ids 42 (twice) and -7 can match. The fraction, the text "42", the missing id, the number above
  // the signed 64-bit range and the bare text must survive each deletion below.
  const std::string history =
      R"([{"id":42,"name":"a"},{"id":1.5,"name":"b"},"text",{"name":"c"},{"id":"42","name":"d"},)"
      R"({"id":18446744073709551615,"name":"e"},{"id":42,"name":"f"},{"id":-7,"name":"g"}])";
  struct Case {
    std::string id;
    bool success;
    std::string line;
    std::vector<std::string> names_left;  // of the objects with a name
  };
  // Accepted ids come first: "+42" and "42" both remove a and f, and "99" matches nothing yet
  // still succeeds. A lone "-" counts as an invalid digit, not as empty, and the last two cases
  // lie one step beyond each end of the 64-bit range.
  const std::vector<Case> cases = {
      {"+42", true, "", {"b", "c", "d", "e", "g"}},
      {"42", true, "", {"b", "c", "d", "e", "g"}},
      {"-7", true, "", {"a", "b", "c", "d", "e", "f"}},
      {"99", true, "", {"a", "b", "c", "d", "e", "f", "g"}},
      {" 42", false, "HIST_PARSE_ID_ERR ' 42': invalid digit found in string\n", {}},
      {"", false, "HIST_PARSE_ID_ERR '': cannot parse integer from empty string\n", {}},
      {"-", false, "HIST_PARSE_ID_ERR '-': invalid digit found in string\n", {}},
      {"1.5", false, "HIST_PARSE_ID_ERR '1.5': invalid digit found in string\n", {}},
      {"9223372036854775808",
       false,
       "HIST_PARSE_ID_ERR '9223372036854775808': number too large to fit in target type\n",
       {}},
      {"-9223372036854775809",
       false,
       "HIST_PARSE_ID_ERR '-9223372036854775809': number too small to fit in target type\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    write(history);
    auto [ok, reply, out] = call_printing("delete_command_history_item", {{"id", c.id}});
    // A refused id is still a resolved call; the failure shows in the reply's success member and
    // in the printed line.
    EXPECT_TRUE(ok);
    EXPECT_EQ(reply, c.success ? R"({"success":true})" : R"({"success":false})");
    EXPECT_EQ(out, c.line);
    if (!c.success) {
      // A refused id must not even reformat the file, so the compact original is compared byte for
      // byte.
      EXPECT_EQ(read_file(path()), history);
      continue;
    }
    std::vector<std::string> names;
    const json entries = stored();
    for (const auto& e : entries) {
      if (e.is_object() && e.contains("name")) names.push_back(e["name"]);
    }
    EXPECT_EQ(names, c.names_left);
    // Deleting 42 takes two of the eight elements: five named objects and the bare text remain,
    // which makes six.
    EXPECT_EQ(entries.size(), c.names_left.size() + 1);  // "text" stays
  }
  // The smallest value has to parse although its digits without the sign exceed the largest signed
  // value.
  EXPECT_EQ(parse_history_id("-9223372036854775808").value(), std::numeric_limits<std::int64_t>::min());

  // An absent id still rewrites the file, pretty.
  write(R"([{"id":1}])");
  EXPECT_EQ(call("delete_command_history_item", {{"id", "2"}}).second, R"({"success":true})");
  EXPECT_EQ(read_file(path()), "[\n  {\n    \"id\": 1\n  }\n]");

  // Deletion does not start a new history as an append does: on a file that is no array, or on a
  // missing one, it answers failure and prints a line.
  write("{}");
  auto [ok, reply, out] = call_printing("delete_command_history_item", {{"id", "1"}});
  EXPECT_EQ(reply, R"({"success":false})");
  EXPECT_TRUE(out.starts_with("Error parsing command-history.json as JSON array: invalid type: map")) << out;
  fs::remove(path());
  std::tie(ok, reply, out) = call_printing("delete_command_history_item", {{"id", "1"}});
  EXPECT_EQ(reply, R"({"success":false})");
  EXPECT_EQ(out, "DEL_HIST_READ_ERR: No such file or directory\n");
}

TEST_F(CommandHistoryTest, LoadAnswersTheStoredArrayOrEmptyWithItsLine) {
  // Objects in nlohmann::json are kept sorted by key, so "b" before "a" in the file comes back as
  // "a" before "b", while the array keeps its own order.
  write(R"([{"b":1,"a":2}, 3])");
  EXPECT_EQ(call_printing("load_command_history"),
            std::make_tuple(true, std::string(R"([{"a":2,"b":1},3])"), std::string()));

  write(R"({"a":1})");
  auto [ok, reply, out] = call_printing("load_command_history");
  EXPECT_EQ(reply, "[]");
  EXPECT_TRUE(out.starts_with("Error parsing JSON from command-history.json: invalid type: map, expected a sequence"))
      << out;

  fs::remove(path());
  EXPECT_EQ(call_printing("load_command_history"),
            std::make_tuple(true, std::string("[]"),
                            std::string("Error reading command-history.json: No such file or directory\n")));

  // A folder that cannot be resolved answers [] instead of stopping.
  CommandHistoryFile nowhere;
  nowhere.path = []() -> sorvane::Result<fs::path> { return sorvane::err(std::string("no application data")); };
  // The fixture's registry was bound to a path that resolves, so the failing one needs a registry
  // of its own, and call(), which uses the fixture's, cannot serve here.
  commands::CommandRegistry registry;
  bind_command_history_commands(registry, nowhere, [](json) {});
  ::testing::internal::CaptureStdout();
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request("load_command_history", json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error reading command-history.json: no application data\n");
  EXPECT_EQ(answer->text, "[]");
}

TEST_F(CommandHistoryTest, UpdateAndQuietUpdateReplyNull) {
  EXPECT_EQ(call_printing("update_command_history"),
            std::make_tuple(true, std::string("null"), std::string("TODO: Updating command history ...\n")));
  const json item = {{"kind", "Vantrel"}, {"name", "Clipboard History"}};
  EXPECT_EQ(call("quietly_update_command", {{"item", item}}), std::make_pair(true, std::string("null")));
  // The recording callback stands in for the usage task, so this shows that the item was handed
  // over once and unchanged; no history entry is written.
  EXPECT_EQ(started_, std::vector<json>{item});
  EXPECT_FALSE(call("quietly_update_command").first);  // item is required
}

TEST_F(CommandHistoryTest, ConcurrentAppendsAndDeletesLoseNothing) {
  json seeded = json::array();
  // The seeded ids 1 to 40 lie far below the clock's value, so no new entry can take an id that
  // the deleting thread asks for. At most 80 entries exist at once, so the limit of 100 never
  // trims any and each loss would be a real one.
  for (int id = 1; id <= 40; ++id) seeded.push_back({{"id", id}, {"name", "old"}});
  write(seeded.dump());

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The names run from new-0 to new-39 without repeats, so a lost append shows up as a
        // smaller set.
        EXPECT_TRUE(append_command_history({{"name", "new-" + std::to_string(t * 10 + i)}}, file_));
      }
    });
  }
  threads.emplace_back([&] {
    for (int id = 1; id <= 20; ++id) {
      EXPECT_EQ(commands::reply_value(delete_command_history_item(std::to_string(id), file_)),
                json({{"success", true}}));
    }
  });
  // The file is examined after each thread has ended, when no rewrite is under way.
  for (auto& thread : threads) thread.join();

  const json entries = stored();
  std::set<std::string> added;
  std::set<std::int64_t> ids;
  int old = 0;
  for (const auto& e : entries) {
    ids.insert(e["id"].get<std::int64_t>());
    if (e["name"] == "old") {
      ++old;
      EXPECT_GT(e["id"].get<std::int64_t>(), 20);
    } else {
      added.insert(e["name"].get<std::string>());
    }
  }
  // Of 40 old entries 20 are deleted, and 40 new ones are added. A rewrite based on a stale read
  // would bring deleted entries back or drop new ones, and a shared id would make the set smaller
  // than the list.
  EXPECT_EQ(old, 20);
  EXPECT_EQ(added.size(), 40u);
  EXPECT_EQ(ids.size(), entries.size());
}

}  // namespace
}  // namespace search
