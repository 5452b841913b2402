/*
 * Checks the clipboard history from the SQL text it builds up to the answers its commands give a
 * page. The fixture points a command context at a temporary database, a fake shell and a fixed
 * clock, then binds the history commands to a registry. Tests put rows in with plain SQL, dispatch
 * a command by name, wait for its answer and compare that answer, the rows left behind and, in
 * places, the files on disk. Search differs: its command answers null and the results arrive as a
 * shell event, sent only while the search's id equals the one stored in the shared state.
 */
#include "clipboard/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "clipboard/history_test_support.h"
#include "commands/test_request.h"
#include "runtime/test_shell.h"

namespace clipboard {
namespace {

using nlohmann::json;

// A keyed history, a window "main" that records events, and the history
// commands bound to both.
class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : shell_(runtime::testing::builder_with({"main"})) {
    EXPECT_TRUE(shell_.start());
    context_.err = &err_;
    context_.db = &history_.cell;
    context_.images_dir = history_.images_dir();
    context_.pool = &pool_;
    context_.app = &shell_;
    context_.current_app = &front_app_;
    // The fixed clock makes a new uat predictable: EditAndRename expects exactly 9000000 on the
    // row it edits.
    context_.now_ms = [] { return std::int64_t{9'000'000}; };
    context_.state = &state_;
    // Comes back as "ca" in the reply of load_clipboard_history.
    front_app_.set("Notes");
    // Comes after the context has all its pointers, so the commands are bound to a finished one.
    bind_history_commands(registry_, context_);
  }

  // The command's answer as the page gets it.
  std::shared_ptr<commands::testing::Answer> call(const char* command, json payload = json::object()) {
    // Shared between the request and this function, because the answer may be filled in from
    // another thread.
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(command, std::move(payload), answer)));
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. A
    // request that fails here is therefore still handed back to the test.
    EXPECT_TRUE(answer->wait());
    return answer;
  }
  json value(const char* command, json payload = json::object()) { return call(command, std::move(payload))->value(); }

  // Text rows "t<uat>" with uats first, first+1, ...
  void add_texts(int count, std::int64_t first_uat, int pinned = 0) {
    // The uat is also in the text, so an expected list of contents shows the order too:
    // add_texts(2, 200, 1) gives the pinned rows t200 and t201.
    for (int i = 0; i < count; ++i) {
      const std::string uat = std::to_string(first_uat + i);
      history_.execute("INSERT INTO ClipboardItems (content, type, uat, pinned) VALUES ('t" + uat + "', 'text', " +
                       uat + ", " + std::to_string(pinned) + ")");
    }
  }
  // A null content becomes the word NULL, which keeps it apart from an empty text; calling
  // get<std::string>() on a null would throw.
  static std::vector<std::string> contents(const json& entries) {
    std::vector<std::string> out;
    for (const json& entry : entries)
      out.push_back(entry["content"].is_null() ? "NULL" : entry["content"].get<std::string>());
    return out;
  }
  // Picks the clipboard-action events out of all that the shell was given, in the order they were
  // sent, so back() is the latest one.
  std::vector<json> search_events() const {
    std::vector<json> events;
    for (const auto& emitted : shell_.emitted()) {
      if (emitted.event == "clipboard-action") events.push_back(emitted.payload);
    }
    return events;
  }
  // Sends all six arguments each time. The defaults are empty strings, which filter nothing, and a
  // request for the count.
  json page(std::int64_t limit, std::int64_t offset, const char* type = "", bool count = true, const char* app = "",
            const char* domain = "") {
    return value("load_clipboard_history_page", {{"limit", limit},
                                                 {"offset", offset},
                                                 {"filterType", type},
                                                 {"appName", app},
                                                 {"domain", domain},
                                                 {"includeCount", count}});
  }

  // Members are destroyed in reverse order, so the history, shell, error stream and state that
  // context_ points to outlive pool_. A new member that a search task uses must stand above pool_.
  testing::TempHistory history_;
  platform::shell::FakeShell shell_;
  runtime::TextCell front_app_;
  std::ostringstream err_;
  ClipboardState state_;
  ClipboardContext context_;
  commands::CommandRegistry registry_;
  runtime::TaskPool pool_;  // ends first, waiting for the searches it runs
};

TEST(HistoryStatements, FixedPiecesWithNumberedParameters) {
  struct Case {
    HistoryFilter filter;
    std::string page_conditions;
    std::vector<std::string> parameters;
  };
  // The type picks a fixed piece of SQL and takes no parameter; an unknown one, which "PNG" is
  // because case matters, adds no condition. Application and domain are bound, numbered in the
  // order they occur: the domain is ?1 on its own but ?2 behind an application.
  const Case cases[] = {
      {{"PNG", "", ""}, "", {}},
      {{"images", "", ""}, "", {}},
      {{"png", "", ""}, " AND type = 'png'", {}},
      {{"text", "", ""}, " AND (type = 'text' OR link = 1)", {}},
      {{"link", "", ""}, " AND link = 1", {}},
      {{"", "", "a.test"}, " AND domain = ?1", {"a.test"}},
      {{"png", "Safari", "a.test"}, " AND type = 'png' AND source = ?1 AND domain = ?2", {"Safari", "a.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.type + "/" + c.filter.app_name + "/" + c.filter.domain);
    // SQLite reads a negative LIMIT as no limit, and an OFFSET needs a LIMIT before it, so -1
    // stays in the statement. The count has the same conditions but neither limit nor offset.
    const PageStatements made = page_statements(c.filter, -1, 7);
    EXPECT_EQ(made.page, "SELECT * FROM ClipboardItems WHERE pinned = 0" + c.page_conditions +
                             " ORDER BY uat DESC LIMIT -1 OFFSET 7");
    EXPECT_EQ(made.count, "SELECT COUNT(*) FROM ClipboardItems WHERE pinned = 0" + c.page_conditions);
    EXPECT_EQ(made.parameters, c.parameters);
  }

  // In a search the pattern is parameter 1; the query goes in as typed.
  const SearchStatement search = search_statement("École_%", {"", "Safari", "a.test"});
  // Unlike the page statement this has no condition on pinned, so a search finds pinned rows too,
  // and its limit is a fixed 250.
  EXPECT_EQ(
      search.sql,
      "SELECT * FROM ClipboardItems WHERE (content LIKE ?1 OR name LIKE ?1 OR og_title LIKE ?1 OR og_desc LIKE ?1 "
      "OR ocr_text LIKE ?1 OR file_path LIKE ?1) AND source = ?2 AND domain = ?3 ORDER BY uat DESC LIMIT 250");
  EXPECT_EQ(search.parameters, (std::vector<std::string>{"%École_%%", "Safari", "a.test"}));
}

TEST(HistoryConversion, KeepsTheRowOrderAndLeavesOutWhatCannotBeSent) {
  // The same rules must hold for a handful of rows and for five times kSerialConversionBelow,
  // whichever way the rows are converted.
  for (const std::size_t size : {std::size_t{5}, kSerialConversionBelow * 5}) {
    SCOPED_TRACE(size);
    std::vector<sorvane::Result<ClipboardItem>> rows;
    for (std::size_t i = 0; i < size; ++i) {
      ClipboardItem item;
      item.id = static_cast<std::int64_t>(i);
      item.type = "text";
      rows.push_back(item);
    }
    // One row of each kind of failure: row 1 could not be read, row 3 was read but holds bytes
    // that can't occur in UTF-8.
    rows[1] = sorvane::err("no uat");
    ClipboardItem bad;
    // An id away from its index: if the row got through, 99 would stand before 4 and break the
    // ascending order checked below.
    bad.id = 99;
    bad.type = "text";
    bad.content = "\xff\xfe";
    rows[3] = bad;
    std::ostringstream err;
    const json converted = convert_clipboard_rows(rows, kRowLabels, err);
    // An ASSERT, because ids[1] below would be out of range if too few rows came back. With size 5
    // the ids left are 0, 2 and 4.
    ASSERT_EQ(converted.size(), size - 2);
    std::vector<std::int64_t> ids;
    for (const json& object : converted) ids.push_back(object["id"]);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 2);
    // Compared whole, so each bad row must be reported once, and in this order.
    EXPECT_EQ(err.str(),
              "Error deserializing row: no uat\n"
              "Error serializing item to JSON: a text of item 99 is not valid UTF-8\n");
  }
}

TEST_F(HistoryTest, PagesFilterCountAndSkipUnreadableRows) {
  add_texts(5, 100);
  add_texts(2, 200, 1);
  // 'pic link' is a png that is also a link, so the filters png, text and link all have to find
  // it.
  history_.execute(
      "INSERT INTO ClipboardItems (content, type, link, uat, file_path, source, domain) VALUES "
      "('img', 'png', 0, 50, 'a.png', 'Preview', NULL), ('https://a.test', 'text', 1, 40, NULL, 'Safari', 'a.test'),"
      "('pic link', 'png', 1, 30, NULL, 'Safari', 'b.test')");

  // limit -1: every unpinned row from the offset on; the count ignores both.
  json reply = page(-1, 2);
  // Of the eight unpinned rows the offset skips t104 and t103. The pinned t200 and t201 are the
  // newest but are not on the page.
  EXPECT_EQ(contents(reply["entries"]),
            (std::vector<std::string>{"t102", "t101", "t100", "img", "https://a.test", "pic link"}));
  EXPECT_EQ(reply["count"], 8);
  // When no count is asked for, the key is absent and not 0.
  EXPECT_FALSE(page(3, 0, "", false).contains("count"));

  struct Case {
    const char* type;
    const char* app;
    const char* domain;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"png", "", "", {"img", "pic link"}},
      {"PNG", "", "", {"t104", "t103", "t102", "t101", "t100", "img", "https://a.test", "pic link"}},
      {"text", "", "", {"t104", "t103", "t102", "t101", "t100", "https://a.test", "pic link"}},
      {"link", "Safari", "", {"https://a.test", "pic link"}},
      {"", "Safari", "b.test", {"pic link"}},
      {"", "", "a.test", {"https://a.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.app + "/" + c.domain);
    reply = page(20, 0, c.type, true, c.app, c.domain);
    EXPECT_EQ(contents(reply["entries"]), c.entries);
    // Holds because the limit of 20 is above the size of every expected list; the count follows
    // the filter but not the limit.
    EXPECT_EQ(reply["count"], c.entries.size());
  }

  // A row the reader refuses (uat as text) is left out, still counted.
  history_.execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('broken', 'text', 'soon')");
  reply = page(-1, 0);
  // The count comes from COUNT(*), which never reads the uat, so it goes up to 9 while the entries
  // stay at 8.
  EXPECT_EQ(reply["entries"].size(), 8u);
  EXPECT_EQ(reply["count"], 9);
  EXPECT_NE(err_.str().find("Error deserializing page row: "), std::string::npos);
}

TEST_F(HistoryTest, FirstScreenAndNewestTime) {
  // With no rows the newest time is 0, not null or a failure.
  EXPECT_EQ(call("get_clipboard_history_last_updated_time")->text, "0");
  // The text can be compared as a whole because nlohmann::json writes object keys in alphabetical
  // order.
  EXPECT_EQ(call("load_clipboard_history", {{"limit", 20}, {"offset", 0}})->text,
            R"({"ca":"Notes","count":0,"entries":[],"pinned":[]})");

  add_texts(40, 1000);
  add_texts(3, 5000, 1);
  json reply = value("load_clipboard_history", {{"limit", 20}, {"offset", 0}});
  EXPECT_EQ(reply["entries"].size(), 20u);
  EXPECT_EQ(reply["entries"][0]["content"], "t1039");
  EXPECT_EQ(contents(reply["pinned"]), (std::vector<std::string>{"t5002", "t5001", "t5000"}));
  // This count takes in the pinned rows, 40 + 3, whereas the count of load_clipboard_history_page
  // leaves them out.
  EXPECT_EQ(reply["count"], 43);

  reply = value("load_clipboard_history", {{"limit", 20}, {"offset", 5}});
  // Offset 5 skips t1039 to t1035. Pinned rows come with the first screen, at offset 0, so a later
  // one gets an empty list.
  EXPECT_EQ(reply["entries"][0]["content"], "t1034");
  EXPECT_EQ(reply["pinned"], json::array());
  // The newest time looks at pinned rows as well: 5002 is the uat of one.
  EXPECT_EQ(call("get_clipboard_history_last_updated_time")->text, "5002");
}

TEST_F(HistoryTest, SearchMatchesSixColumnsAsTyped) {
  // Each row sets one searched column, so a column dropped from the search loses exactly one
  // result. Row 7 sets none: NULL LIKE '%%' is NULL, not true, so even an empty query passes it
  // over.
  history_.execute(
      "INSERT INTO ClipboardItems (content, name, og_title, og_desc, ocr_text, file_path, type, uat, pinned) VALUES "
      "('abc', NULL, NULL, NULL, NULL, NULL, 'text', 1, 0),"
      "(NULL, 'École', NULL, NULL, NULL, NULL, 'text', 2, 1),"
      "(NULL, NULL, 'Title ABC', NULL, NULL, NULL, 'text', 3, 0),"
      "(NULL, NULL, NULL, 'about x', NULL, NULL, 'text', 4, 0),"
      "(NULL, NULL, NULL, NULL, 'scanned', NULL, 'png', 5, 0),"
      "(NULL, NULL, NULL, NULL, NULL, '/i/5.png', 'png', 6, 0),"
      "(NULL, NULL, NULL, NULL, NULL, NULL, 'png', 7, 0)");
  struct Case {
    const char* query;
    HistoryFilter filter;
    std::vector<std::int64_t> uats;
  };
  // The underscore in "a_c" works as a wildcard and finds 'abc' and 'Title ABC', since LIKE
  // ignores the case of ASCII letters. The query "%" matches any text, so there the png filter
  // alone decides between the rows.
  const Case cases[] = {
      {"", {}, {6, 5, 4, 3, 2, 1}},  // every row with a searched column set, pinned too
      {"a_c", {}, {3, 1}},          {"ABC", {}, {3, 1}}, {"École", {}, {2}}, {"%", {"png", "", ""}, {6, 5}},
  };
  std::uint64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The id has to be stored first, as the command would do it; otherwise the task takes itself
    // for outdated and sends nothing.
    state_.latest_search_id.store(++id);
    // Called directly and not through the pool, so the event is there as soon as the call returns.
    search_clipboard_history_task(context_, c.query, c.filter, id);
    const json event = search_events().back();
    EXPECT_EQ(event["act"], "search-results");
    EXPECT_EQ(event["data"]["search_id"], id);
    std::vector<std::int64_t> uats;
    for (const json& entry : event["data"]["entries"]) uats.push_back(entry["uat"]);
    EXPECT_EQ(uats, c.uats);
  }

  // More matching rows than the limit of 250 in the search statement.
  add_texts(300, 1000);
  state_.latest_search_id.store(++id);
  search_clipboard_history_task(context_, "t", {}, id);
  EXPECT_EQ(search_events().back()["data"]["entries"].size(), 250u);
}

TEST_F(HistoryTest, OnlyTheNewestSearchIsSent) {
  add_texts(3, 10);
  // The command stores its id and answers null at once; its task sends.
  EXPECT_EQ(call("search_clipboard_history",
                 {{"query", "t1"}, {"filterType", ""}, {"appName", ""}, {"domain", ""}, {"searchId", 8}})
                ->text,
            "null");
  EXPECT_EQ(state_.latest_search_id.load(), 8u);
  // The task runs on the pool after the answer, so its event is polled for, 500 times 10 ms or
  // about 5 seconds at most.
  for (int i = 0; i < 500 && search_events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(search_events().size(), 1u);
  EXPECT_EQ(search_events()[0]["data"]["search_id"], 8);

  // A task already outdated sends nothing and never waits for the database.
  {
    // The lock is held throughout the call, so the task has to compare ids before it goes to the
    // database. Here 7 is not the stored 8.
    auto held = history_.cell.get()->lock();
    search_clipboard_history_task(context_, "t", {}, 7);
  }
  // A request for 7 after 8 makes 8 outdated in turn.
  state_.latest_search_id.store(7);
  search_clipboard_history_task(context_, "t", {}, 8);
  EXPECT_EQ(search_events().size(), 1u);

  // Arguments: negative or fractional ids are refused; a failing search
  // still answers null.
  for (const json& bad : {json(-1), json(2.5)}) {
    auto answer = call("search_clipboard_history",
                       {{"query", ""}, {"filterType", ""}, {"appName", ""}, {"domain", ""}, {"searchId", bad}});
    // Refused while the arguments are read, so no search is started for such an id.
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->text.find("invalid args `searchId` for command `search_clipboard_history`"), std::string::npos);
  }
  // The command answers before its task has run the query, so the missing table can't change the
  // answer.
  history_.execute("DROP TABLE ClipboardItems");
  EXPECT_EQ(call("search_clipboard_history",
                 {{"query", ""}, {"filterType", ""}, {"appName", ""}, {"domain", ""}, {"searchId", 0}})
                ->text,
            "null");
}

TEST_F(HistoryTest, ClearRemovesEveryRowAndItsImages) {
  const auto image = history_.images_dir() / "5.png";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // command looks for it.
  std::ofstream(image) << "png";
  history_.execute("INSERT INTO ClipboardItems (content, type, uat, file_path) VALUES (NULL, 'png', 5, '" +
                   image.string() + "')");
  add_texts(2, 10);
  add_texts(1, 20, 1);
  {
    // Another thread holds the history: clear does not wait.
    auto held = history_.cell.get()->lock();
    // Declared outside the thread and read only after join(), which makes the write visible here.
    std::shared_ptr<commands::testing::Answer> answer;
    // A second thread makes the call, so the lock is contested between threads and not taken again
    // by its own holder.
    std::thread([&] { answer = call("clear_clipboard_history"); }).join();
    EXPECT_EQ(answer->text, R"({"message":"Database is currently locked","success":false})");
  }
  EXPECT_EQ(call("clear_clipboard_history")->text, R"({"success":true})");
  EXPECT_TRUE(history_.rows("SELECT id FROM ClipboardItems").empty());
  EXPECT_FALSE(std::filesystem::exists(image));
  add_texts(1, 30);
  // Numbering starts over after a clear: the next row gets id 1 although ids up to 4 were in use
  // before.
  EXPECT_EQ(history_.rows("SELECT id FROM ClipboardItems"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(call("clear_clipboard_history")->text, R"({"success":true})");  // already empty
}

TEST_F(HistoryTest, EditAndRename) {
  add_texts(2, 10);  // ids 1 and 2
  // The newest row is t11 with id 2, so offset 1 gives t10 with id 1. Using the item from a reply
  // shows that a page can send back what it was given.
  const json item = value("load_clipboard_history_page", {{"limit", 1},
                                                          {"offset", 1},
                                                          {"filterType", ""},
                                                          {"appName", ""},
                                                          {"domain", ""},
                                                          {"includeCount", false}})["entries"][0];
  ASSERT_EQ(item["id"], 1);

  // An empty text counts as success but changes neither the content nor the uat.
  EXPECT_EQ(call("edit_clipboard_item_text", {{"item", item}, {"updatedText", ""}})->text, R"({"success":true})");
  EXPECT_EQ(history_.rows("SELECT content, uat FROM ClipboardItems WHERE id = 1"),
            (std::vector<std::string>{"t10|10"}));
  EXPECT_EQ(call("edit_clipboard_item_text", {{"item", item}, {"updatedText", "new"}})->text, R"({"success":true})");
  // The edit also sets the uat to the clock's time, which moves the row from 10 to the top of the
  // list.
  EXPECT_EQ(history_.rows("SELECT id, content, uat FROM ClipboardItems ORDER BY uat DESC LIMIT 1"),
            (std::vector<std::string>{"1|new|9000000"}));

  struct Case {
    std::int64_t id;
    const char* name;
    const char* stored;
  };
  // The cases build on each other: "Mine" is stored, the empty name turns it back into NULL, and
  // the unknown id 77 succeeds without touching row 2. A rename leaves the uat at 11, so the row
  // keeps its place.
  for (const Case& c : {Case{2, "Mine", "Mine"}, Case{2, "", "NULL"}, Case{77, "nobody", "NULL"}}) {
    EXPECT_EQ(call("rename_clipboard_item", {{"itemId", c.id}, {"newName", c.name}})->text, R"({"success":true})");
    EXPECT_EQ(history_.rows("SELECT name, uat FROM ClipboardItems WHERE id = 2"),
              (std::vector<std::string>{std::string(c.stored) + "|11"}));
  }
}

TEST_F(HistoryTest, DeleteRemovesOnlyTheRowsOwnImage) {
  const auto owned = history_.images_dir() / "1.png";
  const auto linked = history_.images_dir() / "2.png";
  const auto outside = history_.dir() / "keep.txt";
  for (const auto& file : {owned, linked, outside}) std::ofstream(file) << "x";
  // Row 1 owns its image. Row 2 is a link, whose file must stay, row 3 names a file that does not
  // exist, and row 4 has no file at all.
  history_.execute(
      "INSERT INTO ClipboardItems (id, type, link, uat, file_path) VALUES "
      "(1, 'png', 0, 1, '" +
      owned.string() + "'), (2, 'png', 1, 2, '" + linked.string() +
      "'),"
      "(3, 'png', 0, 3, '" +
      (history_.images_dir() / "gone.png").string() + "'), (4, 'text', 0, 4, NULL)");
  // The item also says link is false for row 2, so its file survives only if the stored row is
  // what decides.
  const auto item = [&](std::int64_t id) {
    // The page's copy names a file of its own: it is never what goes.
    return json{{"id", id},        {"type", "png"},    {"link", false},         {"uat", 1}, {"path", outside.string()},
                {"pinned", false}, {"deleted", false}, {"link_resolved", false}};
  };
  // Deleting an id that has no row, 99, is a success too, as is deleting row 3 without its file.
  for (std::int64_t id : {1, 2, 3, 4, 99}) {
    SCOPED_TRACE(id);
    auto answer = call("delete_clipboard_item", {{"item", item(id)}});
    EXPECT_EQ(answer->text, R"({"success":true})");
  }
  EXPECT_TRUE(history_.rows("SELECT id FROM ClipboardItems").empty());
  EXPECT_FALSE(std::filesystem::exists(owned));
  EXPECT_TRUE(std::filesystem::exists(linked));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(HistoryTest, FiltersCompareExactly) {
  history_.execute(
      "INSERT INTO ClipboardItems (content, type, link, uat, pinned, source, domain) VALUES "
      "('a', 'text', 0, 1, 0, 'Notes', NULL), ('b', 'text', 0, 3, 1, 'notes', NULL),"
      "('c', 'png', 1, 2, 0, 'Safari', 'a.test'), ('d', 'png', 0, 4, 1, 'Safari', 'b.test')");
  struct Case {
    const char* command;
    const char* key;
    const char* value;
    std::string reply_contents;  // "" for the refusal of an empty value
  };
  // These filters include pinned rows, newest first, and compare the column alone: "text" leaves
  // out the link 'c', which the page filter of the same name would include. "Notes" does not find
  // 'notes'.
  const Case cases[] = {
      {"filter_clipboard_history_by_type", "filterType", "text", "b,a"},
      {"filter_clipboard_history_by_type", "filterType", "png", "d,c"},
      {"filter_clipboard_history_by_type", "filterType", "rtf", ","},
      {"filter_clipboard_history_by_type", "filterType", "", ""},
      {"filter_clipboard_history_by_application", "appName", "Notes", "a"},
      {"filter_clipboard_history_by_application", "appName", "", ""},
      {"filter_clipboard_history_by_domain", "domain", "a.test", "c"},
      {"filter_clipboard_history_by_domain", "domain", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value);
    const json reply = value(c.command, {{c.key, c.value}});
    if (c.reply_contents.empty()) {
      // An empty value gets success false and no message, which sets it apart from a database
      // failure.
      EXPECT_EQ(reply, (json{{"entries", json::array()}, {"success", false}}));
      continue;
    }
    EXPECT_EQ(reply["success"], true);
    std::string joined;
    for (const std::string& content : contents(reply["entries"])) joined += (joined.empty() ? "" : ",") + content;
    // A lone comma marks a filter that succeeds and finds nothing, since "" already marks the
    // refusal.
    EXPECT_EQ(joined, c.reply_contents == "," ? "" : c.reply_contents);
  }
}

TEST_F(HistoryTest, SourceListGroupsApplicationsAndDomains) {
  // An application is listed once for each pair of name and id, so Editor gives two entries. A row
  // lacking either one is left out: 'org.nameless' has no name, and 'Lost' has no id, which keeps
  // its domain out of the list too.
  history_.execute(
      "INSERT INTO ClipboardItems (type, uat, source, source_app_id, domain) VALUES "
      "('text', 10, 'Editor', 'org.editor', NULL), ('text', 20, 'Editor', 'org.editor2', NULL),"
      "('text', 30, NULL, 'org.nameless', NULL), ('text', 5, 'Old', 'org.old', NULL),"
      "('text', 40, 'Browser', 'org.browser', 'https://www.docs.www.test'),"
      "('text', 15, 'Lost', NULL, 'plain.test')");
  EXPECT_EQ(value("load_clipboard_history_source_list"), json::parse(R"([
      {"source":"Browser","source_app_id":"org.browser","source_type":"app","uat":40},
      {"domain":"https://www.docs.www.test","source":"docs.test","source_app_id":"org.browser","source_type":"web","uat":40},
      {"source":"Editor","source_app_id":"org.editor2","source_type":"app","uat":20},
      {"source":"Editor","source_app_id":"org.editor","source_type":"app","uat":10},
      {"source":"Old","source_app_id":"org.old","source_type":"app","uat":5}])"));
}

TEST_F(HistoryTest, WithoutTheTableEachCommandGivesItsFailure) {
  history_.execute("DROP TABLE ClipboardItems");
  // Has no content, name or path: those may be absent, as the edit and delete below get as far as
  // the database with this item.
  const json item = {{"id", 1},         {"type", "text"},   {"link", false},         {"uat", 1},
                     {"pinned", false}, {"deleted", false}, {"link_resolved", false}};
  const auto failure = [](const std::string& message) { return json{{"message", message}, {"success", false}}; };
  const std::string missing = "no such table: ClipboardItems";
  struct Case {
    const char* command;
    json payload;
    json reply;
  };
  // Two commands hide the failure behind an empty result: the newest time is 0 and the source list
  // is []. The two load commands give a fixed message, and the others add the database's own text
  // to theirs.
  const Case cases[] = {
      {"get_clipboard_history_last_updated_time", json::object(), 0},
      {"load_clipboard_history", {{"limit", 20}, {"offset", 0}}, failure("Failed to load clipboard history")},
      {"load_clipboard_history_page",
       {{"limit", 20}, {"offset", 0}, {"filterType", ""}, {"appName", ""}, {"domain", ""}, {"includeCount", true}},
       failure("Failed to load clipboard page")},
      {"clear_clipboard_history", json::object(), failure("Clear history failed: " + missing)},
      {"edit_clipboard_item_text", {{"item", item}, {"updatedText", "x"}}, failure("Edit failed: " + missing)},
      {"rename_clipboard_item", {{"itemId", 1}, {"newName", "x"}}, failure("Rename failed: " + missing)},
      {"delete_clipboard_item", {{"item", item}}, failure("Failed to delete item: " + missing)},
      {"filter_clipboard_history_by_type", {{"filterType", "png"}}, failure("Filter failed: " + missing)},
      {"filter_clipboard_history_by_application", {{"appName", "a"}}, failure("App filter failed: " + missing)},
      {"filter_clipboard_history_by_domain", {{"domain", "a"}}, failure("Web filter failed: " + missing)},
      {"load_clipboard_history_source_list", json::object(), json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(value(c.command, c.payload), c.reply);
  }
  // The page reply does not say why it failed, so the reason and the SQL have to be in the error
  // stream.
  EXPECT_NE(err_.str().find("Failed to prepare PAGE statement: " + missing + " in SELECT * FROM ClipboardItems"),
            std::string::npos);
}

}  // namespace
}  // namespace clipboard
