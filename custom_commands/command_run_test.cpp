/*
 * Runs real programs through run_custom_command and start_custom_command and checks what they
 * print, log and send. The fixture runs a command on the test's own thread and keeps its console
 * output, and a small script that brackets its arguments makes argument boundaries visible. Two
 * tests put hostile values into shell lines, using a file named x as the sign that a value was
 * executed. The last test alone goes through the separate thread and therefore has to wait for the
 * event.
 */
#include "custom_commands/command_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "custom_commands/custom_commands_test_support.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Holds the bracketing script, an empty working folder for commands that might create files, and
// the console output of the latest run.
class CommandRunTest : public test_support::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    // Prints each argument in brackets.
    args_program_ = tmpdir_ / "bin" / "print-args";
    fs::create_directories(args_program_.parent_path());
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // and no longer open for writing when it is first executed.
    std::ofstream(args_program_) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n";
    ::chmod(args_program_.c_str(), 0755);
    work_ = tmpdir_ / "work";
    fs::create_directories(work_);
  }

  // Runs on this thread; the last event sent.
  json run(CommandExecution execution, std::optional<CommandParameters> parameters = std::nullopt) {
    RunData data{"c-1", "Deploy", std::move(execution), dir_ / "c-1" / "history", std::move(parameters)};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The run happens on this thread, so its console lines are complete when the captures are
    // read.
    run_custom_command(data, context_);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    auto events = shell_.emitted();
    // This is the newest recorded event, or a null value when there is none. Tests of a refused
    // run therefore look at err_ or the number of events, not at this result.
    return events.empty() ? json() : json{{"event", events.back().event}, {"payload", events.back().payload}};
  }
  // Replaces the program with the bracketing script: arguments "-c" and "echo hi" come back as
  // "[-c][echo hi]", and no arguments at all as an empty string.
  std::string printed(CommandExecution execution, std::optional<CommandParameters> parameters) {
    execution.program = args_program_.string();
    auto sent = run(std::move(execution), std::move(parameters));
    return sent["payload"]["stdout"].get<std::string>();
  }

  fs::path args_program_;
  fs::path work_;
  std::string out_, err_;
};

TEST_F(CommandRunTest, BuildsTheArgumentsOfBothModes) {
  struct Case {
    std::string mode;
    std::optional<std::string> shell, script_path, templ;
    std::optional<CommandParameters> parameters;
    std::string expected;
  };
  const CommandParameters a1{{"a", "1"}};
  const CommandParameters file{{"file", "a.txt"}};
  const std::string templ = "--in={file} {count:10} {flag?} plain";
  // In shell mode a leading -c and one pair of enclosing quotes are dropped, and placeholders
  // become variables numbered by first use: "{b} {a}" makes b the first. The value "{b}" given for
  // a is not expanded again. The script prints its arguments unexpanded, so the variable names
  // themselves show. In script mode, "--in={file} {count:10} {flag?} plain" with only file set
  // gives "--in=a.txt" and the default "10"; flag has no value and plain has no placeholder, so
  // both vanish.
  const Case cases[] = {
      {"shell", "-c \"echo hi\"", {}, {}, {}, "[-c][echo hi]"},
      {"shell", "  -c   'ls -la'  ", {}, {}, {}, "[-c][ls -la]"},
      {"shell", "'ls -la'", {}, {}, {}, "[-c][ls -la]"},
      {"shell", "-c\"x\"", {}, {}, {}, "[-c][x]"},
      {"shell", "\"", {}, {}, {}, "[-c][\"]"},
      {"shell", {}, {}, {}, {}, "[-c][]"},
      {"shell",
       "echo {a} {a:x} {a?} {b}",
       {},
       {},
       a1,
       "[-c][echo \"${VANTREL_VALUE_1}\" \"${VANTREL_VALUE_1}\" \"${VANTREL_VALUE_1}\" {b}]"},
      {"shell", "echo {a} {a:x} {a?} {b}", {}, {}, {}, "[-c][echo {a} {a:x} {a?} {b}]"},
      {"shell",
       "echo {b} {a}",
       {},
       {},
       CommandParameters{{"a", "{b}"}, {"b", "2"}},
       "[-c][echo \"${VANTREL_VALUE_1}\" \"${VANTREL_VALUE_2}\"]"},
      {"shell",
       "echo '{a}' \"${a}\" $(( {n} ))",
       {},
       {},
       CommandParameters{{"a", "x"}, {"n", "3"}},
       "[-c][echo ''\"${VANTREL_VALUE_1}\"'' \"${VANTREL_VALUE_1}\" $(( ${VANTREL_VALUE_2} ))]"},
      {"shell", "echo {a:", {}, {}, a1, "[-c][echo {a:]"},
      {"script", {}, "/tmp/s.py", templ, file, "[/tmp/s.py][--in=a.txt][10]"},
      {"script", {}, "/tmp/s.py", templ, {}, "[/tmp/s.py]"},
      {"script", {}, {}, "{x} {x}", CommandParameters{{"x", "5"}}, "[5]"},
      {"script", {}, {}, "{when:12:30}", CommandParameters{}, "[12]"},
      {"script", {}, {}, "--name={n}", CommandParameters{{"n", ""}}, "[--name=]"},
      {"script", {}, {}, "--name={n?}", CommandParameters{{"n", " "}}, ""},
      {"script", {}, {}, "}a{b", CommandParameters{{"b", "1"}}, ""},
      {"script", {}, {}, "{n:d?}", CommandParameters{{"n", "  "}}, "[d]"},
      {"script", {}, {}, "pre{n}post", CommandParameters{{"n", "v w"}}, "[v w]"},
  };
  for (const auto& c : cases) {
    CommandExecution e{c.mode, "", c.script_path, c.shell, c.templ, std::nullopt};
    // A failure names the shell line, or the template when there is no shell line.
    EXPECT_EQ(printed(e, c.parameters), c.expected) << c.mode << " " << c.shell.value_or(c.templ.value_or(""));
  }
}

// Every template prints the value back (through printf, cat or a
// variable); with each hostile value it must print exactly that, succeed,
// and run nothing the value holds, under dash and under bash.
// One of the longest tests of the suite (646 real shell runs, about a
// minute on a busy machine), and kept whole: the quoting is only proved by
// the shells themselves, and every template meets every value.
TEST_F(CommandRunTest, ValuesNeverChangeTheShellLine) {
  // Several values would create the file x if the shell ever ran them. Others aim at the end of a
  // construct: a quote, a closing brace, a lone backslash that could swallow the next character,
  // or a line reading EOF that would close a here-document.
  const std::string values[] = {"a b",
                                "it's",
                                "\"q\"",
                                "$(touch x)",
                                "`touch x`",
                                ";touch x",
                                "one\ntwo",
                                "$HOME",
                                "*",
                                "back\\slash",
                                "",
                                "plain-1.txt",
                                "x\ntouch x\n#",
                                "EOF\ntouch x",
                                "EOF",
                                "a[$(touch x)]",
                                "'; touch x; '",
                                "}\"${IFS}",
                                "\\"};
  struct Template {
    std::string line;
    // A here-document adds its own line feed to the output, so that template expects "\n" here.
    std::string after;            // printed after the value
    bool quoted_heredoc = false;  // refuses a value with a line break or one that ends it
  };
  // The placeholder stands bare, in either kind of quotes, in nested substitutions, behind a
  // backslash or a dollar sign, in a comment with an unpaired quote, and in here-documents. In the
  // last template the "." stands between the value and the line feeds that $( ) strips.
  const Template templates[] = {
      {"printf '%s' {v}", ""},
      {"printf '%s' \"{v}\"", ""},
      {"printf '%s' '{v}'", ""},
      {"printf '%s' \"$(printf '%s' \"{v}\")\"", ""},
      {"printf '%s' \"`printf '%s' {v}`\"", ""},
      {"printf '%s' \"`printf '%s' \\\"\\`printf '%s' {v}\\`\\\"`\"", ""},
      {"printf '%s' \\{v}", ""},
      {"printf '%s' ${v}", ""},
      {"printf '%s' \"${unset_name:-{v}}\"", ""},
      {"x={v}; printf '%s' \"$x\"", ""},
      {"# it's {v}\nprintf '%s' {v} # {v}", ""},
      {"case {v} in *) printf '%s' \"{v}\";; esac", ""},
      {"f() { printf '%s' {v}; }; f", ""},
      {"cat <<EOF\n{v}\nEOF", "\n"},
      {"cat <<-EOF\n\t{v}\n\tEOF", "\n"},
      {"cat <<'EOF'\n{v}\nEOF", "\n", true},
      {"printf '%s' \"$(cat <<EOF\n{v}.\nEOF\n)\"", "."},
  };
  // Two shells, 17 templates and 19 values make 646 combinations; a changed list of templates has
  // to change this number too.
  static_assert(std::size(templates) == 17);
  for (const char* shell : {"/bin/dash", "/bin/bash"}) {
    for (const auto& t : templates) {
      for (const auto& value : values) {
        // Command substitution drops trailing line feeds: compare what stays.
        if (t.line.find('`') != std::string::npos && !value.empty() && value.back() == '\n') continue;
        // The command works inside work_, so a relative "touch x" that got executed would leave
        // its file exactly where the check below looks.
        CommandExecution e{"shell", shell, std::nullopt, t.line, std::nullopt, work_.string()};
        auto sent = run(e, CommandParameters{{"v", value}});
        const std::string at = std::string(shell) + ": " + t.line + " with " + value;
        // The shell expands nothing in the body of a quoted here-document, so a variable cannot
        // carry the value there. Four of the values are refused: three contain a line break, and
        // "EOF" alone would end the document.
        if (t.quoted_heredoc && (value.find('\n') != std::string::npos || value == "EOF")) {
          // Refused: nothing runs, the line says why.
          EXPECT_TRUE(err_.starts_with("CCOMMAND_RUN_ERR_6: the value of {v} ")) << at << ": " << err_;
          continue;
        }
        // An exact comparison also catches word splitting, globbing and expansion: "*" must come
        // back as "*", not as file names.
        EXPECT_EQ(sent["payload"]["stdout"], value + t.after) << at;
        EXPECT_EQ(sent["payload"]["success"], true) << at << ": " << sent["payload"]["stderr"];
        EXPECT_FALSE(fs::exists(work_ / "x")) << at;
        // Removes the file after a failure, so that one bad combination does not make all later
        // ones fail as well.
        fs::remove(work_ / "x");
      }
    }
  }
}

// Where the shell reads a value as arithmetic, only a whole number may
// stand: bash would run a command written in a subscript.
TEST_F(CommandRunTest, ArithmeticTakesOnlyWholeNumbers) {
  // Covers $(( )), (( )), a numeric comparison in [[ ]] and an array subscript. Each line prints 2
  // for the value 1: the first three add 1 to it, and the last picks element 1 of (1 2 3).
  const std::string lines[] = {"printf '%s' $(( {v} + 1 ))", "(( n = {v} + 1 )); printf '%s' \"$n\"",
                               "[[ {v} -ge 0 ]] && printf '%s' $(({v}+1))", "a=(1 2 3); printf '%s' \"${a[{v}]}\""};
  for (const auto& line : lines) {
    CommandExecution e{"shell", "/bin/bash", std::nullopt, line, std::nullopt, work_.string()};
    // Blanks around the number are accepted.
    auto sent = run(e, CommandParameters{{"v", " 1 "}});
    EXPECT_EQ(sent["payload"]["stdout"], "2") << line << ": " << sent;
    // Even the plain "x" is refused, since arithmetic would read it as the name of a variable.
    for (const std::string hostile : {"a[$(touch x)]", "1)); touch x; ((1", "x"}) {
      run(e, CommandParameters{{"v", hostile}});
      // The message comes from building the arguments, before any shell is started.
      EXPECT_EQ(err_,
                "CCOMMAND_RUN_ERR_6: the value of {v} is not a whole number and its placeholder stands in "
                "arithmetic for command 'Deploy'\n");
      EXPECT_FALSE(fs::exists(work_ / "x")) << line << " with " << hostile;
    }
  }
  // A string test inside [[ ]] takes any value.
  CommandExecution e{"shell",      "/bin/bash",   std::nullopt, "[[ {v} == *x* ]] && printf '%s' {v}",
                     std::nullopt, work_.string()};
  // The value contains an x, so the pattern *x* matches and printf returns the value unchanged.
  EXPECT_EQ(run(e, CommandParameters{{"v", "a[$(touch x)]"}})["payload"]["stdout"], "a[$(touch x)]");
  EXPECT_FALSE(fs::exists(work_ / "x"));
}

TEST_F(CommandRunTest, LogsTheOutcomeAndSendsIt) {
  // In printf, \377 is the octal escape for byte 0xFF, which never occurs in UTF-8; the event and
  // the log must both show U+FFFD, the bytes EF BF BD.
  CommandExecution e{"shell",      "sh",        std::nullopt, "printf 'out\\377'; printf err >&2; exit 3",
                     std::nullopt, std::nullopt};
  auto sent = run(e);
  const json expected_payload = {
      {"exit_code", 3},  {"id", "c-1"}, {"name", "Deploy"}, {"stderr", "err"}, {"stdout", "out\xef\xbf\xbd"},
      {"success", false}};
  EXPECT_EQ(sent, json({{"event", "custom-command-result"}, {"payload", expected_payload}}));
  // The name is 1741338300 s in milliseconds. The clock of the test context stands still, so the
  // next run meets the same name.
  EXPECT_EQ(read(dir_ / "c-1" / "history" / "1741338300000.log"),
            "exit_code: 3\n\n--- stdout ---\nout\xef\xbf\xbd\n--- stderr ---\nerr");
  EXPECT_EQ(err_, "[vantrel]: command 'Deploy' exited with code 3\n");

  // The same millisecond again: a second log beside the first.
  e.shell = "echo again";
  sent = run(e);
  EXPECT_EQ(sent["payload"]["success"], true);
  EXPECT_EQ(out_, "[vantrel]: command 'Deploy' completed successfully\n");
  // The blank line before the stderr heading is the line feed of echo followed by the one the log
  // format adds.
  EXPECT_EQ(read(dir_ / "c-1" / "history" / "1741338300000-2.log"),
            "exit_code: 0\n\n--- stdout ---\nagain\n\n--- stderr ---\n");
  // The earlier log must not be overwritten.
  EXPECT_TRUE(read(dir_ / "c-1" / "history" / "1741338300000.log").starts_with("exit_code: 3\n"));

  // $$ is the shell's own process id, so the shell ends by a signal and has no exit code to
  // report.
  e.shell = "kill -9 $$";
  sent = run(e);
  EXPECT_EQ(sent["payload"]["exit_code"], -1);
  EXPECT_EQ(sent["payload"]["success"], false);
  EXPECT_EQ(err_, "[vantrel]: command 'Deploy' exited with code -1\n");
}

TEST_F(CommandRunTest, AProgramThatDoesNotStartIsAnErrorEvent) {
  // The name has no "/", so it is searched for on PATH and not found.
  CommandExecution e{"shell", "no-such-program-here", std::nullopt, "x", std::nullopt, std::nullopt};
  auto sent = run(e);
  EXPECT_EQ(sent["event"], "custom-command-error");
  EXPECT_EQ(sent["payload"]["id"], "c-1");
  EXPECT_EQ(sent["payload"]["name"], "Deploy");
  EXPECT_TRUE(err_.starts_with("CCOMMAND_RUN_ERR_7: Failed to execute 'Deploy': ")) << err_;
  EXPECT_EQ(err_,
            "CCOMMAND_RUN_ERR_7: Failed to execute 'Deploy': " + sent["payload"]["error"].get<std::string>() + "\n");
  // The log is written after the program has ended; with no start there is not even a folder.
  EXPECT_FALSE(fs::exists(dir_ / "c-1" / "history"));

  // An unknown mode starts nothing and sends nothing.
  const auto before = shell_.emitted().size();
  // Modes are compared with their case, so "Shell" is not "shell".
  e.mode = "Shell";
  run(e);
  EXPECT_EQ(err_, "CCOMMAND_RUN_ERR_6: Unknown mode 'Shell' for command 'Deploy'\n");
  EXPECT_EQ(shell_.emitted().size(), before);
}

TEST_F(CommandRunTest, StartingReadsTheCommandAndRunsItOnItsOwnThread) {
  // This record is complete, whereas the next one has only an id and fails on its first missing
  // member.
  write_command("c-9", R"({"id": "c-9", "name": "Hello", "execution": {"mode": "shell", "program": "sh",
                           "shell": "echo {who}"}})");
  write_command("broken", R"({"id": "broken"})");
  struct Case {
    std::string id;
    std::string err;
  };
  // The first message has two spaces because it repeats the id with its leading blank. The names
  // ".." and "" would lead to a folder that is not directly inside the commands folder. In the
  // last case column 16 is the closing brace of the 16-character text.
  const Case refused[] = {
      {" ../c-9", "CCOMMAND_RUN_ERR_3: Command not found:  ../c-9\n"},
      {"..", "CCOMMAND_RUN_ERR_3: Command not found: ..\n"},
      {"", "CCOMMAND_RUN_ERR_3: Command not found: \n"},
      {"c-8", "CCOMMAND_RUN_ERR_3: Command not found: c-8\n"},
      {"broken", "CCOMMAND_RUN_ERR_5: Failed to parse command.json: missing field `name` at line 1 column 16\n"},
  };
  for (const auto& c : refused) {
    ::testing::internal::CaptureStderr();
    start_custom_command(c.id, std::nullopt, context_);
    // Refusals are printed before the call returns, so nothing has to be waited for here.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }
  // The command exists, so the message can only come from the missing app, which is checked before
  // the folder.
  have_app_ = false;
  ::testing::internal::CaptureStderr();
  start_custom_command("c-9", std::nullopt, context_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CCOMMAND_RUN_ERR_1: App handle not available\n");
  have_app_ = true;

  // The command's thread is done with the shell once its listeners ran: the
  // test waits for that, not for the recorded event, before the shell goes.
  std::mutex heard_mutex;
  bool heard = false;
  // The listener is called on the command's thread and refers to local variables here: the mutex
  // guards the flag, and the listener has to be removed before they go out of scope.
  const auto listener = shell_.listen("custom-command-result", [&](const nlohmann::json&) {
    std::lock_guard lock(heard_mutex);
    heard = true;
  });
  const auto was_heard = [&] {
    std::lock_guard lock(heard_mutex);
    return heard;
  };
  ::testing::internal::CaptureStdout();
  // The id is trimmed to c-9, and the apostrophe in the value must reach echo unharmed.
  start_custom_command("  c-9 ", CommandParameters{{"who", "it's me"}}, context_);
  // Polls every 10 ms for about five seconds at most, so a lost event fails the test instead of
  // hanging it.
  for (int i = 0; i < 500 && !was_heard(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shell_.unlisten(listener);
  const auto events = shell_.emitted();
  ::testing::internal::GetCapturedStdout();
  // Exactly one event also proves that none of the refused starts above sent anything.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["stdout"], "it's me\n");
  EXPECT_EQ(events[0].payload["id"], "c-9");
  // No further wait is needed, because the log is written before the event is sent.
  EXPECT_TRUE(fs::exists(dir_ / "c-9" / "history" / "1741338300000.log"));
}

}  // namespace
}  // namespace custom_commands
