/*
 * Checks which work activate_item starts for each sort of row, in what order, and what it writes
 * to the two streams. A Recording stands in for the program: a test adjusts its settings or
 * main_exists, passes an item to its activate, and compares the returned lines with a table. The
 * usage test reuses this to look for one line, and the decoding test sends the same context
 * through a CommandRegistry to cover both forms of the argument. The last group swaps the recorded
 * kill for the real one and aims it at a sleep child, so the pid and executable checks run against
 * a live process.
 */
#include "builtins/activate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "application_settings/application_settings.h"
#include "commands/test_request.h"
#include "integrations/integrations.h"
#include "platform/fake_app_opener.h"
#include "platform/process.h"
#include "runtime/call_recorder_test_support.h"

namespace builtins {
namespace {

using nlohmann::json;

// A missing name becomes "?", which is how the menu item row without a name shows up as
// "click_menu_item_task ?". A name that is present but not text would make value throw, so this
// relies on activate_item stopping such rows before a callee gets them.
std::string name_of(const json& item) { return item.value("name", std::string("?")); }

// A context whose every callee records one line. Work that the decision
// starts without waiting (pool tasks, threads) is held back and run after
// the decision, behind a "--" line, so a table shows what ran at once and
// what was only started.
struct Recording {
  runtime::testing::CallRecorder calls;
  // Keeps its own list of calls, apart from `calls`. The order between an opener call and the
  // other callees is therefore not visible in the lines.
  platform::FakeAppOpener opener;
  application_settings::SettingsCell settings;
  // Work passed to spawn or start_thread, in the order it was started; it runs once activate
  // drains the list.
  std::vector<std::function<void()>> started;
  std::ostringstream out, err;
  // Read by the callback at the time of the call, so a test can change it after construction and
  // before activating.
  bool main_exists = true;
  // Its callbacks hold `this`. A copy of the context may be handed on, as the decoding test does,
  // but the Recording itself must stay at its address and outlive every copy.
  ActivateContext context;

  Recording() {
    static const auto defaults = application_settings::default_app_settings();
    settings.set(defaults);
    // The callee's name is captured by value because the returned callback is used long after this
    // constructor's locals are gone; only the Recording is reached by pointer.
    auto item_task = [this](std::string callee) {
      return [this, callee](const json& item) { calls.record(callee + " " + name_of(item)); };
    };
    auto& c = context;
    c.settings = &settings;
    c.spawn = [this](std::function<void()> task) { started.push_back(std::move(task)); };
    // The "(thread)" line is recorded when the held body runs, which tells thread work from pool
    // work in the tables: the Flip shortcut gives "--", "(thread)", "run_apple_shortcut Flip",
    // while a pool task has no such line.
    c.start_thread = [this](std::function<void()> body) {
      started.push_back([this, body] {
        calls.record("(thread)");
        body();
      });
    };
    c.main_window_exists = [this] { return main_exists; };
    c.hide_main_window = [this] { calls.record("hide main"); };
    c.place_main_window = [this] { calls.record("place main"); };
    c.reveal_item = [this](const std::string& path) { calls.record("reveal " + path); };
    c.open_path_task = item_task("open_path_task");
    c.quit_application_task = item_task("quit_application_task");
    c.click_menu_item_task = item_task("click_menu_item_task");
    c.contact_action_task = item_task("contact_action_task");
    c.open_apple_note_task = item_task("open_apple_note_task");
    c.open_settings_pane_task = item_task("open_settings_pane_task");
    c.open_superlink = item_task("open_superlink");
    c.open_bookmark = item_task("open_bookmark");
    c.run_builtin_system_command = item_task("run_builtin_system_command");
    c.start_usage_task = item_task("usage");
    c.run_apple_shortcut = [this](const std::string& name) { calls.record("run_apple_shortcut " + name); };
    c.open_with_system_opener = [this](const std::string& url) { calls.record("open_with_system_opener " + url); };
    c.apply_main_window_action = [this] { calls.record("apply_main_window_action"); };
    c.open_in_app_browser = [this](const std::string& url) { calls.record("open_in_app_browser " + url); };
    c.quit_all_applications = [this] { calls.record("quit_all_applications"); };
    // The real conversion, not a recorder, so the parameter rows test the filtering too: {"a":
    // "1", "b": 2} comes out as "a=1;" because the number is dropped.
    c.json_object_to_string_map = integrations::json_object_to_string_map;
    c.start_custom_command = [this](const std::string& id, std::optional<custom_commands::CommandParameters> p) {
      // Absent parameters and an empty map must stay distinguishable: the first ends in "no map",
      // the second in nothing after the id's space.
      std::string line = "start_custom_command " + id + " ";
      if (!p) {
        line += "no map";
      } else {
        for (const auto& [key, value] : *p) line += key + "=" + value + ";";
      }
      calls.record(line);
    };
    c.opener = &opener;
    // Replaces the context's default, which calls platform::kill_checked. Pid 4242 in the decision
    // table is thus only written down, and the success returned here leads to the "Killed yes
    // process" line.
    c.kill_process = [this](std::int64_t pid, const platform::ExpectedProcess& expected) {
      calls.record("kill " + std::to_string(pid) + " " + expected.exe);
      return sorvane::Result<void>(sorvane::ok());
    };
    c.out = &out;
    c.err = &err;
  }

  // The lines: the calls made during the decision, the opener's, "--",
  // then those of the work it started.
  std::vector<std::string> activate(const json& item) {
    activate_item(item, context);
    auto lines = calls.calls();
    // Taken before the held work runs, so these lines belong to the decision itself. They are
    // appended after the other callees' lines: "usage notes.txt" ahead of "opener path ..." says
    // nothing about which came first.
    for (auto& line : opener.calls()) lines.push_back("opener " + line);
    calls.clear();
    lines.push_back("--");
    // A held task must not call spawn or start_thread itself: that would push onto the vector this
    // loop is walking and invalidate its iterators.
    for (auto& task : started) task();
    started.clear();
    for (auto& line : calls.calls()) lines.push_back(line);
    calls.clear();
    // The marker stays only when held work recorded something. The launcher's own row therefore
    // yields an empty list rather than a lone "--". Since the marker was just pushed, back() has
    // an element to read.
    if (lines.back() == "--") lines.pop_back();
    return lines;
  }
};

using Lines = std::vector<std::string>;

// Filled by position, with the trailing members left at their defaults. A row that needs a late
// member has to spell out those before it: the "no window main" row gives out, err and
// search_in_vantrel just to reach main_exists.
struct DecisionCase {
  const char* what;
  json item;
  Lines expected;
  std::string out = "";
  std::string err = "";
  bool search_in_vantrel = false;
  bool main_exists = true;
};

TEST(Activate, DecisionTable) {
  const json file = {{"kind", "File"}, {"name", "notes.txt"}, {"path", "/home/u/notes.txt"}, {"cmdKeyHeld", false}};
  // Keys in `more` replace those of the same name in the copied item, so a row can spoil one field
  // of a valid file, such as path set to 7.
  auto with = [](json item, const json& more) {
    item.update(more);
    return item;
  };
  const DecisionCase cases[] = {
      {"the launcher itself", {{"kind", "Application"}, {"name", "Vantrel"}, {"bundleID", "com.vantrel.macos"}}, {}},
      {"an application",
       {{"kind", "Application"}, {"name", "Files"}, {"bundleID", "org.gnome.Nautilus"}},
       {"hide main", "usage Files", "--", "open_path_task Files"}},
      {"web search: every http:// made https://",
       {{"kind", "Lookup"}, {"name", "Search the Web"}, {"query", "http://a/?u=http://b"}},
       {"--", "open_with_system_opener https://a/?u=https://b", "apply_main_window_action"}},
      {"web search: a local server in capitals unchanged",
       {{"name", "Search the Web"}, {"query", "HTTP://LOCALHOST:3000"}},
       {"--", "open_with_system_opener HTTP://LOCALHOST:3000", "apply_main_window_action"}},
      {"web search: https kept",
       {{"name", "Search the Web"}, {"query", "https://x.test/?q=http://y"}},
       {"--", "open_with_system_opener https://x.test/?q=http://y", "apply_main_window_action"}},
      {"web search by flag, a Superlink for the in-app browser",
       {{"kind", "Superlink"},
        {"name", "Docs"},
        {"is_web_search", true},
        {"use_vantrel", 1},
        {"prevent_close", true},
        {"query", "http://docs.test/"}},
       {"open_in_app_browser https://docs.test/"}},
      {"web search with the in-app browser setting on",
       {{"name", "Search the Web"}, {"query", "https://s.test/?q=a"}},
       {"open_in_app_browser https://s.test/?q=a"},
       "",
       "",
       true},
      {"the in-app browser takes no other scheme",
       {{"name", "Search the Web"}, {"query", "javascript:alert(1)"}},
       {"--", "open_with_system_opener javascript:alert(1)", "apply_main_window_action"},
       "",
       "",
       true},
      {"use_vantrel 1 on a row of another kind",
       {{"kind", "Application"}, {"name", "Web"}, {"is_web_search", true}, {"use_vantrel", 1}, {"query", "https://w/"}},
       {"--", "open_path_task Web", "open_with_system_opener https://w/", "apply_main_window_action"}},
      {"prevent_close keeps the launcher shown",
       with(file, {{"prevent_close", true}}),
       {"usage notes.txt", "opener path /home/u/notes.txt"}},
      {"Reset Position",
       {{"kind", "Command"}, {"name", "Reset Position"}, {"origin", "vantrel"}},
       {"hide main", "place main", "run_builtin_system_command Reset Position", "usage Reset Position"}},
      {"Quit All Applications",
       {{"kind", "Command"}, {"name", "Quit All Applications"}, {"origin", "vantrel"}},
       {"hide main", "quit_all_applications", "usage Quit All Applications"}},
      {"a user command with parameters",
       {{"kind", "Command"},
        {"name", "Greet"},
        {"origin", "user"},
        {"id", "c1"},
        {"command_param_data", {{"a", "1"}, {"b", 2}}}},
       {"hide main", "start_custom_command c1 a=1;"}},
      {"a user command without parameters",
       {{"kind", "Command"}, {"name", "Greet"}, {"origin", "user"}, {"id", "c1"}, {"command_param_data", "x"}},
       {"hide main", "start_custom_command c1 no map"}},
      {"a file tool",
       with(file, {{"open_with_filetools", true}, {"tool", {{"id", "org.gnome.TextEditor"}}}, {"cmdKeyHeld", "no"}}),
       {"hide main", "usage notes.txt", "opener id org.gnome.TextEditor /home/u/notes.txt"}},
      {"a file opened", file, {"hide main", "usage notes.txt", "opener path /home/u/notes.txt"}},
      {"a folder revealed",
       {{"kind", "dir"}, {"name", "src"}, {"path", "/home/u/src"}, {"cmdKeyHeld", true}},
       {"hide main", "reveal /home/u/src", "usage src"}},
      {"a realm row", {{"kind", "Realm"}, {"name", "Work"}}, {"hide main"}},
      {"a lookup row", {{"kind", "Lookup"}, {"name", "Define \"cat\""}}, {"hide main"}},
      {"a row without kind", {{"name", "x"}}, {"hide main"}},
      {"a bookmark",
       {{"kind", "Bookmark"}, {"name", "News"}},
       {"hide main", "usage News", "--", "open_bookmark News"},
       "Opening bookmark in some browser ...\n"},
      {"a superlink",
       {{"kind", "Superlink"}, {"name", "Maps"}},
       {"hide main", "usage Maps", "--", "open_superlink Maps"}},
      {"a contact",
       {{"kind", "Contact"}, {"name", "Ann"}},
       {"hide main", "usage Ann", "--", "contact_action_task Ann"}},
      {"a note", {{"kind", "Note"}, {"name", "Todo"}}, {"hide main", "usage Todo", "--", "open_apple_note_task Todo"}},
      {"a settings pane",
       {{"kind", "Settings"}, {"name", "Sound"}},
       {"hide main", "--", "open_settings_pane_task Sound"}},
      {"a shortcut on a thread of its own",
       {{"kind", "Shortcut"}, {"name", "Flip"}},
       {"hide main", "--", "(thread)", "run_apple_shortcut Flip"}},
      {"a menu item needs no name",
       {{"kind", "Menu Item"}, {"title", "Copy"}},
       {"hide main", "--", "click_menu_item_task ?"}},
      {"a quittable application",
       {{"kind", "Quittable"}, {"name", "Files"}},
       {"hide main", "--", "quit_application_task Files"}},
      {"a process row",
       {{"kind", "binary"}, {"name", "yes"}, {"killable", true}, {"pid", 4242}, {"path", "/usr/bin/yes"}},
       {"hide main", "kill 4242 /usr/bin/yes"},
       "pid is 4242\nKilled yes process\n"},
      {"no window main",
       {{"kind", "Application"}, {"name", "Files"}, {"bundleID", "org.gnome.Nautilus"}},
       {"--", "open_path_task Files"},
       "",
       "activate: no window \"main\"; nothing more started\n",
       false,
       false},
      {"an object that is no JSON object",
       json::array({1}),
       {},
       "",
       "activate: the item is not a JSON object; nothing started\n"},
      {"a name that is no text",
       {{"kind", "Note"}, {"name", 3}},
       {},
       "",
       "activate: the item has no text \"name\"; nothing more started\n"},
      {"a file row without a boolean cmdKeyHeld",
       with(file, {{"cmdKeyHeld", nullptr}}),
       {"hide main"},
       "",
       "activate: the item has no boolean \"cmdKeyHeld\"; nothing opened\n"},
      {"a file row without a text path",
       with(file, {{"path", 7}}),
       {"hide main"},
       "",
       "activate: the item has no text \"path\"; nothing opened\n"},
      {"a path beginning with -",
       with(file, {{"path", "-rf"}}),
       {"hide main"},
       "",
       "activate: refused a path beginning with \"-\"\n"},
      {"a tool id beginning with -",
       with(file, {{"open_with_filetools", true}, {"tool", {{"id", "--help"}}}}),
       {"hide main"},
       "",
       "activate: refused a tool id or path beginning with \"-\"\n"},
  };
  // Each row gets a fresh Recording, so calls, output and settings don't carry over. EXPECT lets
  // the remaining rows run after a mismatch, and `what` names the one that failed.
  for (const auto& c : cases) {
    Recording r;
    r.main_exists = c.main_exists;
    (*r.settings.write())->searchWebInVantrel = c.search_in_vantrel;
    EXPECT_EQ(r.activate(c.item), c.expected) << c.what;
    EXPECT_EQ(r.out.str(), c.out) << c.what;
    EXPECT_EQ(r.err.str(), c.err) << c.what;
  }
}

TEST(Activate, UsageCounting) {
  struct Case {
    json item;
    bool counted;
  };
  // The near misses matter as much as the plain kinds. "file" in lower case is not counted because
  // kinds compare case-sensitively, folder_nav as the text "true" is treated as absent and so does
  // not stop the count, and a quote inside "gro\"cery" is not a prefix.
  const Case cases[] = {
      {{{"kind", "Application"}, {"name", "a"}}, true},
      {{{"kind", "File"}, {"name", "a"}, {"path", "/a"}, {"cmdKeyHeld", false}}, true},
      {{{"kind", "dir"}, {"name", "a"}, {"path", "/a"}, {"cmdKeyHeld", false}}, true},
      {{{"kind", "Note"}, {"name", "a"}}, true},
      {{{"kind", "Contact"}, {"name", "a"}}, true},
      {{{"kind", "Bookmark"}, {"name", "a"}}, true},
      {{{"kind", "Superlink"}, {"name", "a"}}, true},
      {{{"kind", "Command"}, {"name", "a"}, {"origin", "vantrel"}}, true},
      {{{"kind", "Command"}, {"name", "a"}, {"origin", "user"}}, false},
      {{{"kind", "Command"}, {"name", "a"}}, false},
      {{{"kind", "Shortcut"}, {"name", "a"}}, false},
      {{{"kind", "Settings"}, {"name", "a"}}, false},
      {{{"kind", "Quittable"}, {"name", "a"}}, false},
      {{{"kind", "Menu Item"}, {"name", "a"}}, false},
      {{{"kind", "file"}, {"name", "a"}}, false},
      {{{"kind", "Application"}, {"name", "a"}, {"folder_nav", true}}, false},
      {{{"kind", "Application"}, {"name", "a"}, {"folder_nav", "true"}}, true},
      // The content-search prefix is "\"" by default.
      {{{"kind", "Application"}, {"name", "a"}, {"query", "\"grocery"}}, false},
      {{{"kind", "Application"}, {"name", "a"}, {"query", "gro\"cery"}}, true},
      {{{"kind", "Application"}, {"name", "a"}, {"query", ""}}, true},
  };
  for (const auto& c : cases) {
    Recording r;
    const auto lines = r.activate(c.item);
    // The rows are all named "a", so one fixed line answers the question for every kind; where it
    // stands among the other lines is not checked.
    const bool counted = std::find(lines.begin(), lines.end(), "usage a") != lines.end();
    EXPECT_EQ(counted, c.counted) << c.item.dump();
  }

  // An empty prefix turns content search off: it matches no query. A prefix
  // longer than the query never matches.
  for (const auto& [prefix, query, counted] :
       {std::tuple{"", "anything", true}, std::tuple{"''", "'", true}, std::tuple{"''", "''x", false}}) {
    // Every string begins with the empty one, so a bare prefix test would leave "anything"
    // uncounted; the first triple guards the special case. In the second, the query "'" is shorter
    // than the prefix "''" and is counted. In the third, "''x" does begin with it and is not.
    Recording r;
    (*r.settings.write())->searchTextInFilePrefix = prefix;
    const auto lines = r.activate({{"kind", "Note"}, {"name", "a"}, {"query", query}});
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "usage a") != lines.end(), counted) << prefix << " " << query;
  }
}

// Through the dispatcher: the argument's two forms and its errors.
TEST(Activate, DecodesItsArgument) {
  const json note = {{"kind", "Note"}, {"name", "a"}};
  struct Case {
    json payload;
    bool ok;
    std::string answer;
  };
  // The answers are compared as JSON text. An error is a JSON string, hence the quotes put around
  // it in the table and the escaped ones around x in the last row; success is the bare null.
  const std::string prefix = "invalid args `act` for command `activate`: ";
  const Case cases[] = {
      {{{"act", {{"object", note}}}}, true, "null"},
      {{{"act", json::array({note})}}, true, "null"},
      {{{"act", {{"object", note}, {"other", 1}}}}, true, "null"},
      {json::object(), false, "\"" + prefix + "command activate missing required key act\""},
      {{{"act", json::object()}}, false, "\"" + prefix + "missing field `object`\""},
      {{{"act", json::array()}}, false, "\"" + prefix + "invalid length 0, expected struct Act with 1 element\""},
      {{{"act", json::array({note, note})}},
       false,
       "\"" + prefix + "invalid length 2, expected 1 element in sequence\""},
      {{{"act", "x"}}, false, "\"" + prefix + "invalid type: string \\\"x\\\", expected struct Act\""},
  };
  for (const auto& c : cases) {
    // Declared before the registry so that it is destroyed after it: the registry's copy of the
    // context calls back into this object.
    Recording r;
    commands::CommandRegistry registry;
    bind_activate_command(registry, r.context);
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request("activate", c.payload, answer)));
    ASSERT_TRUE(answer->wait());
    // An accepted note leaves recorded calls and a held task behind, and nothing here drains them.
    // A refused argument must leave both lists empty, which is what the last check of the loop
    // compares with `ok`.
    EXPECT_EQ(answer->ok, c.ok) << c.payload.dump();
    EXPECT_EQ(answer->text, c.answer) << c.payload.dump();
    // Nothing runs for a refused argument.
    EXPECT_EQ(r.calls.calls().empty() && r.started.empty(), !c.ok) << c.payload.dump();
  }

  // A repeated field can only come as text.
  auto repeated = sorvane::read_json_text<Act>(R"({"object": {}, "object": {}})");
  ASSERT_FALSE(repeated);
  // Only the start is compared, leaving the reader free to add more after the field's name.
  EXPECT_TRUE(repeated.error().starts_with("duplicate field `object`")) << repeated.error();
}

// The process-row kill against a real child.
class ActivateKill : public ::testing::Test {
 protected:
  // Leaves a sleep child running with its resolved executable in sleep_exe_, the path a matching
  // row must carry. It needs a sleep whose real binary is itself named sleep, because the /proc
  // link gives the resolved file. A fatal failure here skips the test body but not TearDown.
  void SetUp() override {
    auto started = platform::start_program({"sleep", {"60"}});
    ASSERT_TRUE(started) << started.error();
    child_ = std::make_unique<platform::ChildProcess>(std::move(started).value());
    // The child runs our own program until its exec: wait for sleep.
    const auto exe = "/proc/" + std::to_string(child_->pid()) + "/exe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    // Polls every 5 ms for up to 10 seconds. A failed read leaves sleep_exe_ empty and is simply
    // tried again; the assertion after the loop decides whether the wait succeeded.
    while (std::chrono::steady_clock::now() < deadline) {
      sleep_exe_ = std::filesystem::read_symlink(exe, error).string();
      if (!error && std::filesystem::path(sleep_exe_).filename() == "sleep") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(std::filesystem::path(sleep_exe_).filename(), "sleep");
    // Puts the real check and signal back in place of the Recording's fake, which would report
    // success without touching the child.
    recording_.context.kill_process = [](std::int64_t pid, const platform::ExpectedProcess& expected) {
      return platform::kill_checked(pid, expected);
    };
  }
  void TearDown() override {
    // child_ is null when the start failed in SetUp. The result is dropped because in the two
    // tests that kill the child it has already ended and been waited for.
    if (child_) (void)child_->kill(SIGKILL);
  }

  // Returns standard output and standard error of this one activation; both streams are emptied
  // first because the fixture's Recording serves several calls in a test.
  std::pair<std::string, std::string> kill(const json& pid, const std::string& path,
                                           const std::string& name = "sleep") {
    recording_.out.str("");
    recording_.err.str("");
    recording_.activate({{"kind", "binary"}, {"name", name}, {"killable", true}, {"pid", pid}, {"path", path}});
    return {recording_.out.str(), recording_.err.str()};
  }
  bool still_runs() {
    auto status = child_->try_wait();
    // True only when the query worked and gave no exit status yet; a failed query counts as not
    // running, so it fails the test instead of passing it.
    return status && !status->has_value();
  }

  Recording recording_;
  std::unique_ptr<platform::ChildProcess> child_;
  std::string sleep_exe_;
};

TEST_F(ActivateKill, RefusesWhatItMustNotSignal) {
  const auto pid = std::to_string(child_->pid());
  const auto own = std::to_string(::getpid());
  struct Case {
    json pid;
    std::string path;
    std::string out, err;
  };
  // Three stages of refusal. 2.5 and "12" are not integers, so not even the pid line is printed. 0
  // and -5 are printed but go no further; to the kill call such numbers mean process groups, not
  // one process. Pid 1, this program and a child running another executable than the row's reach
  // kill_checked, whose error lands on standard error. None of them may print "Killed".
  const Case cases[] = {
      {0, sleep_exe_, "pid is 0\n", ""},
      {-5, sleep_exe_, "pid is -5\n", ""},
      {2.5, sleep_exe_, "", ""},
      {"12", sleep_exe_, "", ""},
      {1, sleep_exe_, "pid is 1\n", "activate: not killed: pid 1 is never killed\n"},
      {::getpid(), sleep_exe_, "pid is " + own + "\n", "activate: not killed: pid " + own + " is this program\n"},
      {child_->pid(), "/usr/bin/yes", "pid is " + pid + "\n",
       "activate: not killed: pid " + pid + " runs \"" + sleep_exe_ + "\", not \"/usr/bin/yes\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kill(c.pid, c.path), std::pair(c.out, c.err)) << c.pid.dump();
  }
  EXPECT_TRUE(still_runs());
  // Without a path the kernel's name is compared, cut to its 15 bytes.
  EXPECT_EQ(kill(child_->pid(), "", "sleeping-for-a-minute").second,
            "activate: not killed: pid " + pid + " runs \"sleep\", not \"sleeping-for-a-\"\n");
  EXPECT_TRUE(still_runs());
}

TEST_F(ActivateKill, KillsTheProcessOfTheRow) {
  const auto pid = std::to_string(child_->pid());
  EXPECT_EQ(kill(child_->pid(), sleep_exe_), std::pair("pid is " + pid + "\nKilled sleep process\n", std::string()));
  // wait tells how the child ended, so the test does not rest on the printed line alone. If the
  // signal had not arrived, sleep would end by itself after its 60 seconds and the comparison with
  // SIGKILL would fail rather than hang.
  auto status = child_->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST_F(ActivateKill, ComparesTheNameWhenThePathIsEmpty) {
  // An empty path leaves only the name to go by. "sleep" is shorter than the 15-byte limit, so it
  // is compared whole and matches, the counterpart of the refused "sleeping-for-a-minute" above.
  EXPECT_EQ(kill(child_->pid(), "", "sleep").second, "");
  auto status = child_->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal, SIGKILL);
}

}  // namespace
}  // namespace builtins
