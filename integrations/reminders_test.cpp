/*
 * Drives the reminder commands through a command registry and compares their replies with what
 * shell scripts, standing in for the programs, recorded about being run. A test first sets what a
 * script will print and its exit status, then dispatches a command, then reads back the arguments,
 * engine input, notices, settings and window events it left. The search for the nearest reminder
 * and the rewriting of due dates are checked directly from tables. Two tests turn the same fixture
 * to the programs in COMPANIONS_DIR, over a store file in the test's own folder, and the last
 * checks that installing the integrations binds the commands.
 */
#include "integrations/reminders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application_settings/application_settings.h"
#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "platform/fake_app_opener.h"
#include "platform/shell/fake_shell.h"
#include "platform/temp_tree_test_support.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"

namespace integrations {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;

// A file that cannot be opened gives nullopt and an empty file gives "". The tests rely on that
// difference: a program that ran without arguments leaves an empty record, one that did not run
// leaves none.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content, so a shorter output leaves no tail of a longer one. The stream is a
// temporary that closes at the end of the statement, so the bytes are on file before a program
// reads them, and a script is no longer open for writing when it is started.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The script finds its folder from its own path, so its records land beside it whatever the
// working directory is. The mode must include the execute bits, as the programs are started
// directly and not handed to a shell.
void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\nd=$(dirname \"$0\")\n" + body);
  ::chmod(path.c_str(), 0755);
}

// `ok` tells an answered command from a rejected one. A command that fails in its work can still
// be answered, with "success" false inside `value`; after a rejection `value` holds the
// rejection's content, such as the text open_reminder gives.
struct Reply {
  bool ok = false;
  json value;
};

// The commands bound over a folder of stand-in programs: "remindctl" and
// "accessprobe" write their arguments, one a line, to "<name>.args" and
// print "<name>.out" ("remindctl.err" on standard error, exit status from
// "remindctl.status"); the calculator engine keeps its standard input in
// "engine.query" and prints "engine.answer".
class RemindersCommands : public ::testing::Test {
 protected:
  RemindersCommands() {
    // The arguments are gathered in a file named with the script's process id and then renamed, so
    // a reader finds a complete record or none, and two runs do not mix their lines; the later
    // rename wins. The ": >" line creates the file even for a run without arguments. A missing
    // ".out" or ".err" prints nothing, and a missing ".status" means exit status 0.
    for (const char* name : {"remindctl", "accessprobe"}) {
      write_script(programs_ / name, std::string("t=\"$d/") + name + ".args.$$\"\n: > \"$t\"\n" +
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$t\"; done\n" +
                                         "mv \"$t\" \"$d/" + name + ".args\"\n" + "cat \"$d/" + name +
                                         ".out\" 2>/dev/null\n" + "cat \"$d/" + name + ".err\" >&2 2>/dev/null\n" +
                                         "exit $(cat \"$d/" + name + ".status\" 2>/dev/null || echo 0)\n");
    }
    // The first cat ends at end of input, so the query is recorded once the caller has closed the
    // engine's standard input. Without an engine.answer file the script prints nothing.
    write_script(engine_,
                 "cat > \"$d/engine.query.$$\"\nmv \"$d/engine.query.$$\" \"$d/engine.query\"\n"
                 "cat \"$d/engine.answer\" 2>/dev/null\n");
    // Gives the cell a value before a command runs; the tests dereference what read() returns.
    settings_.set(application_settings::ApplicationSettings{});
    EXPECT_TRUE(shell_.start());
  }

  // The two path functions capture `this` and look up programs_ and engine_ when called, so a test
  // can point them elsewhere after the commands are bound. engine_limit_ is copied here instead,
  // so a later change to it does not reach a context already made. The fixed clock,
  // 2023-11-14T22:13:20Z, keeps the choice of the most urgent reminder the same on any day.
  RemindersContext context() {
    return with_defaults({.programs_dir = [this] { return sorvane::Result<fs::path>(programs_); },
                          .date_engine = [this] { return sorvane::Result<fs::path>(engine_); },
                          .date_engine_limit = engine_limit_,
                          .settings = &settings_,
                          .app_handle = &shell_,
                          .notify = [this](std::string text) { notices_.push_back(std::move(text)); },
                          .opener = &opener_,
                          .now_ms = [] { return std::int64_t{1'700'000'000'000}; }});
  }

  // Binds on the first call and not in the constructor, so that a test can still shorten
  // engine_limit_ beforehand. The answer is shared with the request because the reply may come
  // after dispatch returns; the wait makes the call synchronous for the test, so records can be
  // read as soon as it returns.
  Reply call(const std::string& name, json payload = json::object()) {
    if (!bound_) {
      bind_reminder_commands(registry_, context());
      bound_ = true;
    }
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait(std::chrono::seconds(20))) << name;
    return {answer->ok, answer->value()};
  }
  Reply create(json args) { return call("create_reminder", {{"args", std::move(args)}}); }

  // What the stand-in received, one argument a line; none when it did not run.
  std::optional<std::string> args_of(const char* program) {
    return read_file(programs_ / (std::string(program) + ".args"));
  }
  // Sets output and status together, so a failing status from an earlier step does not linger
  // unless it is asked for again. "remindctl.err" is left as it was.
  void program_prints(const char* program, const std::string& out, int status = 0) {
    write_file(programs_ / (std::string(program) + ".out"), out);
    write_file(programs_ / (std::string(program) + ".status"), std::to_string(status));
  }
  std::optional<std::string> engine_query() { return read_file(programs_ / "engine.query"); }
  // Removes the records of earlier runs but keeps the prepared outputs. Without this, a command
  // that starts nothing would seem to have run, because the old record would still be there.
  // Removing a file that does not exist is no error.
  void forget_runs() {
    for (const char* f : {"remindctl.args", "accessprobe.args", "engine.query"}) fs::remove(programs_ / f);
  }
  // Returns the "data" part of the reminders-loaded acts in the order they were sent, and checks
  // the target window on the way. Other events are passed over.
  std::vector<json> reminder_events() {
    std::vector<json> events;
    for (const auto& e : shell_.emitted()) {
      if (e.event == "renderer-action" && e.payload.value("act", "") == "reminders-loaded") {
        EXPECT_EQ(e.target, "main");
        events.push_back(e.payload["data"]);
      }
    }
    return events;
  }

  // The order of these members matters. programs_ is made from tree_, and engine_ from programs_,
  // so they must be declared in this order. The registry takes the pool's address and its commands
  // point to the settings, shell and opener, so it comes after them and is destroyed before them.
  TempTree tree_;
  fs::path programs_ = tree_.dir("programs");
  fs::path engine_ = programs_ / "engine";
  // Generous: a loaded machine may take long to start a script.
  std::chrono::milliseconds engine_limit_{20'000};
  application_settings::SettingsCell settings_;
  platform::shell::FakeShell shell_{runtime::testing::builder_with({"main"})};
  platform::FakeAppOpener opener_;
  // Filled by the notify function without a lock, so it is read after call() has waited for the
  // reply.
  std::vector<std::string> notices_;
  runtime::TaskPool pool_;
  commands::CommandRegistry registry_{&pool_};
  bool bound_ = false;
};

TEST_F(RemindersCommands, ReadingCommandsHandOnWhatTheProgramPrintsOrAnEmptyArray) {
  struct Case {
    std::string printed;
    json expected;
    std::string log;
  };
  // The second case shows that JSON of another shape is passed on as parsed, not forced into an
  // array. Empty output gives [] without a log line, while output that is not JSON gives [] with
  // one.
  const std::vector<Case> cases = {
      {R"([{"name": "Work", "color": "#FF0000"}])"
       "\n",
       json::parse(R"([{"name": "Work", "color": "#FF0000"}])"), ""},
      {R"({"not": "an array"})", json::parse(R"({"not": "an array"})"), ""},
      {"", json::array(), ""},
      {"Permission denied: the store is a folder\n", json::array(), "[reminders] PARSE_REMINDERS_ERR: "},
  };
  for (const auto& c : cases) {
    program_prints("remindctl", c.printed, c.printed.starts_with("Permission") ? 1 : 0);
    ::testing::internal::CaptureStdout();
    const Reply reply = call("get_all_reminders");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, c.expected) << c.printed;
    // Needed beside the prefix check below: starts_with("") is true for every string, so it alone
    // would let an unexpected log line pass where none should be printed.
    EXPECT_EQ(log.empty(), c.log.empty()) << log;
    EXPECT_TRUE(log.starts_with(c.log)) << log;
    EXPECT_EQ(args_of("remindctl"), "list-reminders\n");
  }
  program_prints("remindctl", "not json");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call("get_all_reminder_lists").value, json::array());
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[reminders] PARSE_REMINDER_LISTS_ERR: "));
  EXPECT_EQ(args_of("remindctl"), "show-lists\n");

  // With the program gone the start itself fails, which logs under other names than a parse
  // failure does, though the page still gets [] from both commands.
  fs::remove(programs_ / "remindctl");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call("get_all_reminder_lists").value, json::array());
  EXPECT_EQ(call("get_all_reminders").value, json::array());
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("[reminders-1] ASYNC_GET_REMINDER_LISTS_ERR: "));
  EXPECT_THAT(log, HasSubstr("[reminders] ASYNC_GET_REMINDERS_ERR: "));
}

TEST_F(RemindersCommands, CreateReminderRefusesBlankTitlesAndListsBeforeRunningAnything) {
  // The first case carries a due date in words, so the engine would have run had the title been
  // checked after it. The second has an ideographic space and a tab, showing that blank covers
  // more than ASCII spaces. The lists are refused both when empty and when they hold just white
  // space.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"title", "   "}, {"list", "Work"}, {"due_date", "tomorrow"}}, "Reminders need a title"},
      {{{"title", "\u3000\t"}, {"list", "Work"}}, "Reminders need a title"},
      {{{"title", "Pay"}, {"list", ""}}, "Please select a list to add this reminder to"},
      {{{"title", "Pay"}, {"list", " \n"}}, "Please select a list to add this reminder to"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(create(args).value, json({{"message", message}, {"success", false}})) << args;
  }
  EXPECT_EQ(args_of("remindctl"), std::nullopt);
  EXPECT_EQ(engine_query(), std::nullopt);

  // Arguments that do not decode are rejected by the command interface.
  for (const json& args : {json{{"title", "x"}}, json{{"title", "x"}, {"list", "L"}, {"priority", 256}},
                           json{{"title", 3}, {"list", "L"}}}) {
    // The first lacks a list, the second has priority 256, one above the 255 a std::uint8_t can
    // hold, and the third has a number as its title.
    EXPECT_FALSE(create(args).ok) << args;
  }
  EXPECT_EQ(args_of("remindctl"), std::nullopt);
}

TEST_F(RemindersCommands, CreateReminderPassesItsArgumentsAsSeparateWords) {
  // The spaces and the newline around the date must be gone from the --due-date argument expected
  // below.
  write_file(programs_ / "engine.answer", "  2025-03-07T09:00:00Z\n");
  struct Case {
    json args;
    std::optional<std::string> query;  // what the engine received; none: not run
    std::string remindctl_args;
  };
  // If a shell ever read this title, the quotes would break the command line and $(touch pwned)
  // would create a file, which is looked for after the loop.
  const std::string tricky = R"(Say "hi" $(touch pwned) `id`; it's)";
  // A blank note leaves out --note, but priority 0 is still passed, so zero does not count as
  // unset. Title and note keep their outer spaces. "in 3 days" is rewritten to "3 days from now",
  // while "In 3 days" and "in3 days" go to the engine unchanged. An empty due date is not the same
  // as none: the engine is asked " as iso". A null note counts as absent.
  const std::vector<Case> cases = {
      {{{"title", tricky}, {"list", "Work & Home"}, {"note", "   "}, {"priority", 0}},
       std::nullopt,
       "add\n--list\nWork & Home\n--reminder\n" + tricky + "\n--priority\n0\n"},
      {{{"title", " Pay "}, {"list", "Work"}, {"note", " rent "}, {"due_date", "in 3 days"}, {"priority", 3}},
       "3 days from now as iso",
       "add\n--list\nWork\n--reminder\n Pay \n--note\n rent \n--due-date\n2025-03-07T09:00:00Z\n--priority\n3\n"},
      {{{"title", "a"}, {"list", "W"}, {"due_date", "In 3 days"}},
       "In 3 days as iso",
       "add\n--list\nW\n--reminder\na\n--due-date\n2025-03-07T09:00:00Z\n"},
      {{{"title", "a"}, {"list", "W"}, {"due_date", "in3 days"}},
       "in3 days as iso",
       "add\n--list\nW\n--reminder\na\n--due-date\n2025-03-07T09:00:00Z\n"},
      {{{"title", "a"}, {"list", "W"}, {"due_date", ""}},
       " as iso",
       "add\n--list\nW\n--reminder\na\n--due-date\n2025-03-07T09:00:00Z\n"},
      // A date-time the page already worked out goes on as it is.
      {{{"title", "a"}, {"list", "W"}, {"due_date", "2025-03-04T09:00:00.000Z"}, {"note", nullptr}},
       std::nullopt,
       "add\n--list\nW\n--reminder\na\n--due-date\n2025-03-04T09:00:00.000Z\n"},
  };
  for (const auto& c : cases) {
    // The last case expects no engine query; without this it would find the one the case before it
    // left behind.
    forget_runs();
    EXPECT_EQ(create(c.args).value, json({{"message", "Created Reminder"}, {"success", true}})) << c.args;
    EXPECT_EQ(engine_query(), c.query) << c.args;
    EXPECT_EQ(args_of("remindctl"), c.remindctl_args) << c.args;
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_EQ(notices_.size(), cases.size());
}

TEST_F(RemindersCommands, ADueDateNothingUnderstandsCreatesNothing) {
  const fs::path hanging = programs_ / "hanging";
  // With exec the sleep takes the place of the shell, so stopping the started process stops the
  // sleep too and leaves no child holding the output pipe open.
  write_script(hanging, "exec sleep 600\n");
  engine_limit_ = std::chrono::milliseconds(500);  // runs out whatever the load: the engine never answers
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  // The order matters: the first two cases change the answer of the scripted engine, the last two
  // point engine_ at another path, and it is not set back. "someday" is no RFC 3339 date-time, so
  // in each case the date depends on the engine.
  const std::vector<Case> cases = {
      {"engine prints nothing", [&] { write_file(programs_ / "engine.answer", " \n"); }},
      {"engine prints no date", [&] { write_file(programs_ / "engine.answer", "next blursday"); }},
      {"engine missing", [&] { engine_ = programs_ / "missing"; }},
      {"engine never answers", [&] { engine_ = hanging; }},
  };
  for (const auto& c : cases) {
    c.prepare();
    ::testing::internal::CaptureStdout();
    const Reply reply = create({{"title", "a"}, {"list", "W"}, {"due_date", "someday"}});
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.value, json({{"message", "Could not understand the due date"}, {"success", false}})) << c.name;
    EXPECT_THAT(log, HasSubstr("CREATE_REM_ERR: calculator engine")) << c.name;
    // The date must be settled before remindctl is started, or a reminder would exist without the
    // date that was asked for.
    EXPECT_EQ(args_of("remindctl"), std::nullopt) << c.name;
  }
  EXPECT_TRUE(notices_.empty());
}

TEST_F(RemindersCommands, ASuccessfulCreateBecomesTheDefaultListOfTheNextLoad) {
  program_prints("remindctl", "");
  ASSERT_TRUE(create({{"title", "a"}, {"list", "Work"}}).value["success"]);
  EXPECT_EQ((*settings_.read())->defaultReminderList, "Work");
  EXPECT_EQ(notices_, std::vector<std::string>{"Created Reminder"});

  // The same "[]" answers both sub-commands, so the lists are empty and there is no reminder to
  // name as most urgent.
  program_prints("remindctl", "[]");
  EXPECT_EQ(call("load_reminders_in_background").value, nullptr);
  const auto events = reminder_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            json({{"lists", json::array()}, {"defaultReminderList", "Work"}, {"mostUrgentReminder", nullptr}}));

  // A refusal leaves the setting alone.
  program_prints("remindctl", "", 1);
  // The program's error text goes to the log, while the page gets the general message.
  write_file(programs_ / "remindctl.err", "no list");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(create({{"title", "a"}, {"list", "Home"}}).value,
            json({{"message", "Failed to create reminder"}, {"success", false}}));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("CREATE_REM_ERR: no list"));
  EXPECT_EQ((*settings_.read())->defaultReminderList, "Work");
  // A program that cannot be started must be told apart from one that ran and failed, so the
  // message has to differ from the one above.
  fs::remove(programs_ / "remindctl");
  const Reply missing = create({{"title", "a"}, {"list", "Home"}});
  EXPECT_EQ(missing.value["success"], false);
  EXPECT_NE(missing.value["message"], "Failed to create reminder");
}

TEST_F(RemindersCommands, TheLoadsNameTheMostUrgentReminderEachInItsOwnKey) {
  // Against the fixed clock of 22:13:20Z, "later" lies 3600 seconds ahead and "soon" 1800 seconds
  // back, so "soon" is chosen although its time has passed and it stands second.
  const json reminders = json::parse(R"([
      {"id": "later", "complete": false, "dueDate": "2023-11-14T23:13:20Z"},
      {"id": "soon", "complete": false, "dueDate": "2023-11-14T21:43:20Z"}])");
  program_prints("remindctl", reminders.dump());
  const Reply async = call("load_reminders_async");
  EXPECT_EQ(async.value["lists"], reminders);  // the stand-in prints the same for both sub-commands
  EXPECT_EQ(async.value["most_urgent_reminder"]["id"], "soon");
  EXPECT_FALSE(async.value.contains("mostUrgentReminder"));
  EXPECT_TRUE(reminder_events().empty());

  call("load_reminders_in_background");
  ASSERT_EQ(reminder_events().size(), 1u);
  EXPECT_EQ(reminder_events()[0]["mostUrgentReminder"]["id"], "soon");

  // Before the handle is set nothing runs or goes out.
  RemindersContext early = context();
  // The implementation is called directly with this changed copy, because the registry already
  // holds the context with the handle set.
  early.app_handle = nullptr;
  forget_runs();
  ::testing::internal::CaptureStdout();
  load_reminders_in_background_impl(early);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[reminders] Failed to get handle\n");
  EXPECT_EQ(args_of("remindctl"), std::nullopt);
  EXPECT_EQ(reminder_events().size(), 1u);
}

TEST(MostUrgentReminder, IsTheOpenOneNearestToNow) {
  const std::int64_t now = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
  struct Case {
    std::string name;
    std::string reminders;
    json expected_id;  // null: no reminder
  };
  // Distances are taken as absolute values. In the first case 3600 seconds back beats 7200 ahead;
  // in the second both are 3600, so the first element stays. In "offsets count", 00:13:30+02:00 is
  // 22:13:30Z, 10 seconds away, against 800 for 22:00:00Z. The "nozone" date is skipped because
  // RFC 3339 requires an offset. The text "true" does not mark a reminder as complete, so that one
  // wins at a distance of 1 second.
  const std::vector<Case> cases = {
      {"an hour ago beats two hours ahead",
       R"([{"id": "ahead", "dueDate": "2023-11-15T00:13:20Z"}, {"id": "past", "dueDate": "2023-11-14T21:13:20Z"}])",
       "past"},
      {"the earlier of two at the same distance",
       R"([{"id": "a", "dueDate": "2023-11-14T23:13:20Z"}, {"id": "b", "dueDate": "2023-11-14T21:13:20Z"}])", "a"},
      {"offsets count",
       R"([{"id": "a", "dueDate": "2023-11-14T22:00:00Z"}, {"id": "b", "dueDate": "2023-11-15T00:13:30+02:00"}])", "b"},
      {"completed ones are skipped",
       R"([{"id": "done", "complete": true, "dueDate": "2023-11-14T22:13:20Z"}, {"id": "open", "dueDate": "2024-01-01T00:00:00Z"}])",
       "open"},
      {"a complete that is not the boolean true is not skipped",
       R"([{"id": "text", "complete": "true", "dueDate": "2023-11-14T22:13:21Z"}, {"id": "far", "dueDate": "2030-01-01T00:00:00Z"}])",
       "text"},
      {"unreadable dates are skipped",
       R"([{"id": "none", "dueDate": null}, {"id": "num", "dueDate": 5}, {"id": "bad", "dueDate": "tomorrow"},
           {"id": "nozone", "dueDate": "2023-11-14T22:13:20"}, "text", 3, {"id": "ok", "dueDate": "2020-01-01T00:00:00Z"}])",
       "ok"},
      {"none with dates", R"([{"id": "a", "dueDate": null}, {"id": "b"}])", nullptr},
      {"all completed", R"([{"id": "a", "complete": true, "dueDate": "2023-11-14T22:13:20Z"}])", nullptr},
      {"not an array", R"({"id": "a", "dueDate": "2023-11-14T22:13:20Z"})", nullptr},
      {"empty", "[]", nullptr},
  };
  for (const auto& c : cases) {
    const json found = find_most_urgent_reminder(json::parse(c.reminders), now);
    // Null is handled apart because value() throws on JSON that is not an object.
    if (c.expected_id.is_null()) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      EXPECT_EQ(found.value("id", ""), c.expected_id) << c.name;
    }
  }
  // The chosen element comes back whole, with fields the search does not look at.
  const json whole = json::parse(R"([{"id": "a", "dueDate": "2023-11-14T22:13:20Z", "extra": [1]}])");
  EXPECT_EQ(find_most_urgent_reminder(whole, now), whole[0]);
}

TEST(DueDateQuery, RewritesInPhrasesOnlyAtTheStart) {
  // The opening "in " decides whether anything is rewritten; once it is there, later phrases
  // change too, as "and in 10 years" shows, but "tomorrow in 3 days" stays. The unit must end as a
  // word, so "daysx" does not match, and extra spaces inside a phrase are dropped. "in " keeps its
  // own space before " as iso", which gives two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"in 3 days", "3 days from now as iso"},
      {"in 2 weeks at 9am", "2 weeks from now at 9am as iso"},
      {"in 1 hour and in 10 years", "1 hour from now and 10 years from now as iso"},
      {"in  5   months", "5 months from now as iso"},
      {"In 3 days", "In 3 days as iso"},
      {"in3 days", "in3 days as iso"},
      {"in 3 daysx", "in 3 daysx as iso"},
      {"tomorrow in 3 days", "tomorrow in 3 days as iso"},
      {"in ", "in  as iso"},
      {"", " as iso"},
  };
  for (const auto& [typed, query] : cases) EXPECT_EQ(due_date_query(typed), query) << typed;
}

TEST_F(RemindersCommands, DeleteAndMarkAnswerByTheExitStatus) {
  // The list must be in the arguments but does not reach remindctl: the runs below pass just the
  // identifier. The title serves for the message.
  const json target = {{"list", "unused"}, {"id", "R-1"}, {"title", "Pay"}};
  program_prints("remindctl", "");
  EXPECT_EQ(call("delete_reminder", {{"id", "R-1"}, {"name", "Pay"}}).value,
            json({{"message", "Pay deleted"}, {"success", true}}));
  EXPECT_EQ(args_of("remindctl"), "delete\n--reminder-id\nR-1\n");
  EXPECT_EQ(call("mark_reminder_complete", target).value, json({{"message", "Pay complete"}, {"success", true}}));
  EXPECT_EQ(args_of("remindctl"), "complete\n--reminder-id\nR-1\n");
  EXPECT_EQ(call("mark_reminder_incomplete", target).value,
            json({{"message", "Pay marked incomplete"}, {"success", true}}));
  EXPECT_EQ(args_of("remindctl"), "uncomplete\n--reminder-id\nR-1\n");

  // No error text was prepared, so the log lines fall back to the exit status, worded differently
  // for deleting and for completing.
  program_prints("remindctl", "", 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call("delete_reminder", {{"id", "R-1"}, {"name", "Pay"}}).value,
            json({{"message", "Failed to delete reminder"}, {"success", false}}));
  EXPECT_EQ(call("mark_reminder_complete", target).value,
            json({{"message", "Failed to mark reminder complete"}, {"success", false}}));
  EXPECT_EQ(call("mark_reminder_incomplete", target).value,
            json({{"message", "Failed to mark reminder incomplete"}, {"success", false}}));
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("DEL_REM_ERR Pay: exit status: 1"));
  EXPECT_THAT(log, HasSubstr("COMPLETE_REM_ERR: exit code 1\n"));

  EXPECT_FALSE(call("mark_reminder_complete", {{"id", "R-1"}, {"title", "Pay"}}).ok);  // list is still required
}

TEST_F(RemindersCommands, PermissionStatusIsTheProbesOutputAsItStands) {
  // The reply holds the text with its newline, "true\n", and not a JSON boolean, so a page
  // comparing it must allow for that. Both commands start the probe with the same arguments.
  program_prints("accessprobe", "true\n");
  for (const char* name : {"get_reminders_permission_status", "request_reminders_permission_status"}) {
    EXPECT_EQ(call(name).value, json({{"reminders_permission_status", "true\n"}, {"success", true}})) << name;
    EXPECT_EQ(args_of("accessprobe"), "--feature\n5\n");
  }
  fs::remove(programs_ / "accessprobe");
  EXPECT_EQ(call("get_reminders_permission_status").value["success"], false);
}

TEST_F(RemindersCommands, OpenReminderOpensTheLongLinkOfAValidIdentifier) {
  // The long prefix may be repeated and a short one may follow it; the bare identifier left over
  // is put behind one long prefix. The reverse order is among the refused ones below, because
  // after the short prefix is taken off, the ":" and "/" of the long one remain.
  const std::vector<std::pair<std::string, std::string>> opened = {
      {"x-apple-reminder://ABC-123", "x-apple-reminderkit://REMCDReminder/ABC-123"},
      {"ABC-123", "x-apple-reminderkit://REMCDReminder/ABC-123"},
      {"x-apple-reminderkit://REMCDReminder/x-apple-reminderkit://REMCDReminder/x-apple-reminder://aB9",
       "x-apple-reminderkit://REMCDReminder/aB9"},
  };
  for (const auto& [id, link] : opened) {
    const Reply reply = call("open_reminder", {{"reminderId", id}});
    EXPECT_TRUE(reply.ok) << id;
    EXPECT_EQ(reply.value, nullptr);
    EXPECT_EQ(opener_.calls().back(), "path " + link);
  }
  for (const std::string id : {"x-apple-reminderkit://REMCDReminder/", "", "ABC/123", "x-apple-reminder://ABC 1",
                               "x-apple-reminder://x-apple-reminderkit://REMCDReminder/A"}) {
    const Reply reply = call("open_reminder", {{"reminderId", id}});
    EXPECT_FALSE(reply.ok) << id;
    // The text quotes the identifier as it was given, before any prefix is taken off.
    EXPECT_EQ(reply.value, "invalid reminder id: " + id);
  }
  // The count shows that the refused identifiers did not reach the opener.
  EXPECT_EQ(opener_.calls().size(), opened.size());

  // This system has no handler for the link.
  RemindersContext real = context();
  real.opener = &platform::desktop_app_opener();
  // A second registry is needed because registry_ is already bound to the fake opener.
  commands::CommandRegistry registry;
  bind_reminder_commands(registry, real);
  auto answer = std::make_shared<commands::testing::Answer>();
  registry.dispatch(commands::testing::make_request("open_reminder", {{"reminderId", "ABC-123"}}, answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value(), "NSWorkspace failed to open x-apple-reminderkit://REMCDReminder/ABC-123");
}

// `days` days from today at `hour`:00 local time, as remindctl lists it (UTC).
std::string local_day_at(int days, int hour) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  // The day may run past the end of the month; mktime carries it over, so on 31 January one day
  // ahead is day 32, which becomes 1 February.
  day.tm_mday += days;
  day.tm_hour = hour;
  day.tm_min = day.tm_sec = 0;
  // Lets mktime work out whether daylight saving time applies on the target day. Keeping today's
  // value would shift the result by an hour when the clocks change in between.
  day.tm_isdst = -1;
  const std::time_t due = std::mktime(&day);
  std::tm utc{};
  gmtime_r(&due, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Due dates in words reach the reminders program as dates through the
// calculator engine the program ships.
TEST_F(RemindersCommands, WordDueDatesGoThroughTheRealCalculatorEngine) {
  const fs::path store = tree_ / "reminders/store.json";
  // The started programs inherit this variable, so it must be in place before the first command
  // runs.
  ScopedEnv env("REMINDCTL_STORE", store.c_str());
  programs_ = COMPANIONS_DIR;
  engine_ = fs::path(COMPANIONS_DIR) / "ptyworker";

  std::tm today{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &today);
  // Days until Friday, with Sunday as 0 and Friday as 5. Wednesday gives (5 - 3 + 7) % 7 = 2 and
  // Saturday gives 6; adding 7 keeps the value from going negative. Friday itself gives 0, which
  // the table below turns into 7, as "next friday" then means a week ahead. A phrase without a
  // time is expected at 9:00 local time.
  const int to_friday = (5 - today.tm_wday + 7) % 7;
  struct Case {
    std::string typed;
    std::string due;
  };
  const Case cases[] = {
      {"tomorrow at 5pm", local_day_at(1, 17)},
      {"next friday", local_day_at(to_friday == 0 ? 7 : to_friday, 9)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(create({{"title", c.typed}, {"list", "Reminders"}, {"due_date", c.typed}}).value,
              json({{"message", "Created Reminder"}, {"success", true}}))
        << c.typed;
  }
  const json reminders = call("get_all_reminders").value;
  ASSERT_EQ(reminders.size(), std::size(cases));
  // Reminders are looked up by title, which was set to the typed phrase, so the check does not
  // depend on the order in which they are listed.
  for (const auto& c : cases) {
    const auto made =
        std::find_if(reminders.begin(), reminders.end(), [&](const json& r) { return r["title"] == c.typed; });
    ASSERT_NE(made, reminders.end()) << c.typed;
    EXPECT_EQ((*made)["dueDate"], c.due) << c.typed;
  }
  EXPECT_EQ(create({{"title", "x"}, {"list", "Reminders"}, {"due_date", "when pigs fly"}}).value["message"],
            "Could not understand the due date");
}

// The real reminders and permissions programs over a store of the test's own.
TEST_F(RemindersCommands, WorkWithTheRealPrograms) {
  const fs::path store = tree_ / "reminders/store.json";
  ScopedEnv env("REMINDCTL_STORE", store.c_str());
  programs_ = COMPANIONS_DIR;

  EXPECT_EQ(call("request_reminders_permission_status").value,
            json({{"reminders_permission_status", "true\n"}, {"success", true}}));
  // A store that did not exist before starts with one list, which the creates below rely on.
  const json lists = call("get_all_reminder_lists").value;
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["name"], "Reminders");

  const std::string tricky = R"(Say "hi" $(touch pwned) `id`; it's)";
  ASSERT_EQ(create({{"title", tricky},
                    {"list", "Reminders"},
                    {"note", "n"},
                    {"due_date", "2025-03-04T09:00:00.000Z"},
                    {"priority", 2}})
                .value,
            json({{"message", "Created Reminder"}, {"success", true}}));
  json reminders = call("get_all_reminders").value;
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0]["title"], tricky);
  // The date was given with ".000" and comes back without the fraction, so the stored text is not
  // byte for byte what was sent.
  EXPECT_EQ(reminders[0]["dueDate"], "2025-03-04T09:00:00Z");
  EXPECT_EQ(reminders[0]["priority"], 2);
  EXPECT_EQ(reminders[0]["list"], "Reminders");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

  // The identifier is made by the program, so it has to be read back before the reminder can be
  // completed or deleted.
  const std::string id = reminders[0]["id"];
  const json target = {{"list", "Reminders"}, {"id", id}, {"title", "t"}};
  EXPECT_EQ(call("mark_reminder_complete", target).value["success"], true);
  EXPECT_EQ(call("get_all_reminders").value[0]["complete"], true);
  EXPECT_EQ(call("mark_reminder_complete", {{"list", ""}, {"id", "NO-SUCH-ID"}, {"title", "t"}}).value,
            json({{"message", "Failed to mark reminder complete"}, {"success", false}}));
  EXPECT_EQ(create({{"title", "x"}, {"list", "No Such List"}}).value["message"], "Failed to create reminder");
  EXPECT_EQ(call("delete_reminder", {{"id", id}, {"name", "t"}}).value["success"], true);
  EXPECT_EQ(call("get_all_reminders").value, json::array());

  // A refused store reads as no reminders.
  fs::remove(store);
  // A folder now stands where the store file was, so the program cannot read its store and prints
  // text that is not JSON.
  fs::create_directories(store);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call("get_all_reminders").value, json::array());
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[reminders] PARSE_REMINDERS_ERR: "));
}

TEST(RemindersInstall, BindsTheCommandsAndTheBackgroundLoad) {
  commands::testing::TestServices test;
  install_integrations(test.services);
  EXPECT_TRUE(test.services.load_reminders_in_background_impl.bound());
  for (const char* name :
       {"get_all_reminder_lists", "get_all_reminders", "load_reminders_async", "load_reminders_in_background",
        "create_reminder", "delete_reminder", "mark_reminder_complete", "mark_reminder_incomplete",
        "get_reminders_permission_status", "request_reminders_permission_status", "open_reminder"}) {
    ASSERT_TRUE(test.registry.bound(name)) << name;
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    // The arguments are empty, so commands with required fields reject them. The test therefore
    // asks just that a reply arrives and does not look at `ok`; the output is captured to keep log
    // lines out of the test's own.
    test.registry.dispatch(commands::testing::make_request(name, json::object(), answer));
    ASSERT_TRUE(answer->wait(std::chrono::seconds(20))) << name;
    ::testing::internal::GetCapturedStdout();
  }
}

}  // namespace
}  // namespace integrations
