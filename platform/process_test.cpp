/*
 * Runs real commands such as sh, cat and sleep, either to their end in one call or through a child
 * handle that is waited for, polled or killed. The run tests cover exit statuses, input and
 * output, the time and output limits and what a child inherits. The start tests cover piped and
 * given descriptors, signals, and what becomes of a child when its handle or its starting thread
 * goes away. Where something ends a little later than the call that caused it, the test polls in
 * 10 ms steps up to a bound.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace platform {
namespace {

// The script travels as the single argument after -c, so nothing but the shell splits or expands
// it.
Command sh(std::string script) { return Command{.program = "sh", .args = {"-c", std::move(script)}}; }

// What a run must end with. A field left out must come out empty: {.code = 0} also demands no
// signal and nothing on either output.
struct Expect {
  std::optional<int> code = {};
  std::optional<int> signal = {};
  std::string out = {};
  std::string err = {};
};

struct RunCase {
  const char* name;
  Command command;
  RunOptions options;
  Expect expect;
};

TEST(RunProgram, Table) {
  // Quotes, expansions, a glob and a backslash, which a shell would alter if it ever parsed the
  // argument. The last two characters are a backslash and an n, which printf's %s prints as they
  // are.
  const std::string tricky = "a b 'c' \"d\" $(echo x) `id` ; * \\n";
  // The input with a NUL gives its length, 12, as a plain literal would stop at the NUL. The
  // megabyte given to `true` is more than a pipe holds by default, so feeding it meets a reader
  // that has gone, and that must not turn the run into an error.
  RunCase cases[] = {
      {"exit 0", sh("exit 0"), {}, {.code = 0}},
      {"exit 3", sh("exit 3"), {}, {.code = 3}},
      {"both outputs", sh("echo out; echo err >&2; exit 1"), {}, {.code = 1, .out = "out\n", .err = "err\n"}},
      {"killed by a signal", sh("kill -TERM $$"), {}, {.signal = SIGTERM}},
      // Never re-split or expanded: each argument arrives exactly as given.
      {"argument unchanged", {.program = "printf", .args = {"%s", tricky}}, {}, {.code = 0, .out = tricky}},
      {"arguments kept apart, empty one too",
       {.program = "printf", .args = {"[%s]", "a b", "", "c"}},
       {},
       {.code = 0, .out = "[a b][][c]"}},
      {"input fed, NUL included",
       {.program = "cat"},
       {.input = std::string("hello\0world\n", 12)},
       {.code = 0, .out = std::string("hello\0world\n", 12)}},
      {"no input: /dev/null", {.program = "cat"}, {}, {.code = 0}},
      {"input not read", {.program = "true"}, {.input = std::string(1 << 20, 'x')}, {.code = 0}},
      {"extra environment",
       {.program = "sh",
        .args = {"-c", "printf %s \"$VANTREL_X|$HOME\""},
        .env = {{"VANTREL_X", "a b"}, {"HOME", "/h"}}},
       {},
       {.code = 0, .out = "a b|/h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_program(c.command, c.options);
    // An ASSERT leaves the whole test, so later cases are not tried once a program fails to run;
    // the EXPECTs below let the loop go on.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->status.code, c.expect.code);
    EXPECT_EQ(result->status.signal, c.expect.signal);
    EXPECT_EQ(result->out, c.expect.out);
    EXPECT_EQ(result->err, c.expect.err);
    EXPECT_FALSE(result->timed_out);
  }
}

// Both pipes filled well past their capacity, standard error first: reading one
// pipe to its end before the other would stall for ever.
TEST(RunProgram, LargeOutputsOnBothPipes) {
  auto result = run_program(sh("head -c 2000000 /dev/zero >&2; head -c 3000000 /dev/zero; echo end >&2"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->status.code, 0);
  EXPECT_EQ(result->out.size(), 3000000u);
  // 2000000 zero bytes and the 4 of "end\n", which is written only after all of standard output
  // has gone through.
  EXPECT_EQ(result->err.size(), 2000004u);
  EXPECT_EQ(result->err.substr(2000000), "end\n");
}

// An endless output stops at the limit: the group is killed while we read,
// never after the program ends on its own.
TEST(RunProgram, OutputLimitKillsTheGroup) {
  // The time limit is a backstop: should the output limit fail to act, the run ends after 20 s and
  // the checks fail instead of hanging.
  auto result = run_program(sh("while :; do echo yes; done"), {.time_limit = 20s, .output_limit = 1u << 20});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->over_limit);
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->status.signal, SIGKILL);
  EXPECT_EQ(result->out.size(), 1u << 20);

  // "fits\n" is exactly 5 bytes: output that just reaches the limit is not over it.
  auto within = run_program(sh("echo fits"), {.output_limit = 5});
  ASSERT_TRUE(within.ok());
  EXPECT_FALSE(within->over_limit);
  EXPECT_EQ(within->out, "fits\n");
}

TEST(RunProgram, LargeInputFedWhileOutputIsRead) {
  // More than the pipes hold by default. cat writes while it reads, so feeding all the input
  // before reading any output would leave both sides blocked.
  std::string input(3000000, 'q');
  auto result = run_program({.program = "cat"}, {.input = input});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, input);
}

TEST(RunProgram, TimeLimitKillsTheWholeGroup) {
  auto start = std::chrono::steady_clock::now();
  // The shell prints the pid of its background sleep, which keeps the output
  // pipe open: the group kill must take it down too.
  auto result = run_program(sh("sleep 30 & echo $!; wait"), {.time_limit = 1s});
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->timed_out);
  EXPECT_EQ(result->status.signal, SIGKILL);
  // Far enough above the 1 s limit for a slow machine, yet well below the 30 s that waiting for
  // the sleep would take.
  EXPECT_LT(elapsed, 10s);

  ASSERT_FALSE(result->out.empty());
  // stoi stops at the newline after the pid.
  pid_t sleeper = std::stoi(result->out);
  bool gone = false;
  // Waits up to 200 times 10 ms, 2 s in all. With its shell dead, the sleep is left for another
  // process to reap, so a zombie (state Z) counts as gone.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, comm, state;
    // Reading the name as one word works because "(sleep)" holds no blank.
    gone = !(stat >> pid >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the background sleep survived the time-out";
}

TEST(RunProgram, EndsBeforeTheTimeLimitWhenTheProgramDoes) {
  auto result = run_program(sh("echo quick"), {.time_limit = 10s});
  ASSERT_TRUE(result.ok());
  // A limit that was not reached must leave no mark on the result.
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->status.code, 0);
  EXPECT_EQ(result->out, "quick\n");
}

// Gives each test an empty folder of its own and removes it with its contents afterwards.
class ProcessFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Links in the temporary path are resolved, so that the text equals what pwd prints.
    dir = fs::canonical(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write_file(const fs::path& p, const std::string& text, fs::perms perms) {
    // The temporary stream closes at the end of this statement. The file is then complete, and can
    // be run: Linux refuses to execute a file that is still open for writing.
    std::ofstream(p) << text;
    fs::permissions(p, perms);
  }
  fs::path dir;
};

TEST_F(ProcessFolderTest, WorkingFolder) {
  auto result = run_program({.program = "pwd", .working_dir = dir});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, dir.string() + "\n");
}

TEST_F(ProcessFolderTest, ProgramFoundOnTheChildsPath) {
  write_file(dir / "vantrel-fake", "#!/bin/sh\necho fake \"$@\"\n", fs::perms::owner_all);
  // The folder is on the PATH given to the child and not on ours, so the program is found only
  // when the lookup uses the child's.
  auto result =
      run_program({.program = "vantrel-fake", .args = {"x y"}, .env = {{"PATH", dir.string() + ":/usr/bin:/bin"}}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, "fake x y\n");
}

TEST_F(ProcessFolderTest, ProgramsThatCannotStartAreErrors) {
  // With no execute bit at all, the start fails even for root.
  write_file(dir / "not-executable", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    Command command;
    // Text the error must contain, so that the message tells which program or folder was at fault.
    std::string in_error;
  } cases[] = {
      {{.program = "vantrel-no-such-program"}, "vantrel-no-such-program"},
      {{.program = "/nonexistent/accessprobe"}, "accessprobe"},
      {{.program = (dir / "not-executable").string()}, "not-executable"},
      {{.program = ""}, "without a name"},
      {{.program = "pwd", .working_dir = dir / "missing"}, "missing"},
  };
  for (const auto& c : cases) {
    auto result = run_program(c.command);
    ASSERT_FALSE(result.ok()) << c.command.program;
    EXPECT_NE(result.error().find(c.in_error), std::string::npos) << result.error();
    // The failure must show in the start itself, not in a child that ends later.
    auto started = start_program(c.command);
    EXPECT_FALSE(started.ok()) << c.command.program;
  }
}

// A descriptor of ours without close-on-exec must not reach the child: its
// descriptors are 0, 1, 2 and the one ls opens for the listing itself.
TEST(RunProgram, InheritedDescriptorsAreNotLeaked) {
  int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(fd, 0);
  // dup2 gives a copy without close-on-exec as well, and its high number checks more than the
  // descriptors next to 0, 1 and 2.
  ASSERT_EQ(::dup2(fd, 100), 100);
  auto result = run_program({.program = "ls", .args = {"/proc/self/fd"}});
  ::close(100);
  ::close(fd);
  // Asserted only after both descriptors are closed, so that a failure does not leave them open
  // for later tests.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->out, "0\n1\n2\n3\n");
}

// What we block or ignore is ours: the child starts with no signal blocked,
// SIGPIPE at its default and a process group of its own.
TEST(RunProgram, ChildStartsWithDefaultSignalsInItsOwnGroup) {
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  // grep itself is the child here: a shell would set its own signals up.
  auto signals = run_program({.program = "grep", .args = {"-E", "^SigBlk|^SigIgn", "/proc/self/status"}});
  // Field 5 of the stat file is the process group and $$ the shell's own pid; the two match when
  // the child leads its group.
  auto group = run_program(sh("cut -d' ' -f5 /proc/$$/stat; echo $$"));
  ::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  // The signal settings are restored before this first check of the results, as a failing ASSERT
  // returns at once.
  ASSERT_TRUE(signals.ok()) << signals.error();
  std::istringstream lines(signals->out);
  std::string blk, ign;
  std::getline(lines, blk);
  std::getline(lines, ign);
  EXPECT_EQ(blk, "SigBlk:\t0000000000000000");
  ASSERT_TRUE(ign.starts_with("SigIgn:\t")) << ign;
  // Skips the 8 characters of "SigIgn:\t" and reads the rest as hexadecimal. Signal n is bit n -
  // 1, so SIGPIPE, 13, is bit 12.
  const auto ignored = std::stoull(ign.substr(8), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U) << ign;
  ASSERT_TRUE(group.ok()) << group.error();
  std::istringstream ids(group->out);
  std::string pgid, pid;
  ids >> pgid >> pid;
  EXPECT_EQ(pgid, pid);
}

TEST(StartProgram, PipedOutputAndWait) {
  auto child = start_program(sh("echo hi; exit 4"), {.out = Stdio::Pipe});
  ASSERT_TRUE(child.ok()) << child.error();
  std::string out;
  char buffer[256];
  // The loop ends when read returns 0, which happens once no write end of the pipe is open, ours
  // included.
  ssize_t n;
  while ((n = ::read(child->out().get(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
  EXPECT_EQ(out, "hi\n");
  auto status = child->wait();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->code, 4);
  EXPECT_EQ(child->wait()->code, 4);  // same status again
  // The child has been reaped and its pid may be given to another process, so kill must fail.
  EXPECT_FALSE(child->kill(SIGTERM).ok());
}

TEST(StartProgram, GivenDescriptorsAreItsInputAndOutput) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // A given output wins over a piped one; ours stay open and usable.
  auto child =
      start_program(sh("read line; echo \"got $line\""), {.out = Stdio::Pipe, .in_fd = in[0], .out_fd = out[1]});
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_FALSE(child->out());
  ::close(in[0]);
  ::close(out[1]);
  // Our copies of the child's ends are closed by now: with out[1] still open here, the loop below
  // would never see the end of the output.
  EXPECT_EQ(::write(in[1], "x\n", 2), 2);
  ::close(in[1]);
  std::string got;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  ::close(out[0]);
  EXPECT_EQ(got, "got x\n");
  EXPECT_EQ(child->wait()->code, 0);
}

TEST(StartProgram, TryWaitSeesTheEndWithoutBlocking) {
  auto child = start_program({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child.ok());
  auto running = child->try_wait();
  ASSERT_TRUE(running.ok());
  // Two layers: the result is fine, and the empty optional inside it means still running.
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill(SIGKILL).ok());
  std::optional<ExitStatus> ended;
  // The kill takes effect a little later, so the end is polled for, up to 3 s.
  for (int i = 0; i < 300 && !ended; ++i) {
    ended = *child->try_wait();
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGKILL);
  EXPECT_EQ(child->wait()->signal, SIGKILL);  // the same status, already reaped
}

TEST(StartProgram, KillEndsIt) {
  auto child = start_program({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(child->kill(SIGTERM).ok());
  // sleep leaves SIGTERM at its default action, so the status holds the signal and not an exit
  // code.
  EXPECT_EQ(child->wait()->signal, SIGTERM);
}

TEST(StartProgram, EndsWithTheThreadThatStartedIt) {
  // Declared out here, as the child must outlive the thread that fills it in.
  std::optional<sorvane::Result<ChildProcess>> child;
  // A program that ignores SIGTERM must end all the same.
  std::thread starter([&] {
    child = start_program({.program = "sh", .args = {"-c", "trap '' TERM; exec sleep 30"}}, {.end_with_starter = true});
  });
  starter.join();
  // The join has ended the starting thread, which is what must bring the child down, and has made
  // its result readable here.
  ASSERT_TRUE(child->ok());
  // An ignored signal stays ignored across exec, so SIGTERM would not end the sleep; SIGKILL
  // cannot be ignored.
  EXPECT_EQ((*child)->wait()->signal, SIGKILL);
}

TEST(StartProgram, DroppedChildIsReaped) {
  pid_t pid;
  {
    // The handle goes at the end of this block without a wait; only the pid is kept, to look for
    // the entry afterwards.
    auto child = start_program({.program = "true"});
    ASSERT_TRUE(child.ok());
    pid = child->pid();
  }
  // A zombie keeps its /proc entry until it is reaped.
  fs::path entry = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 300 && fs::exists(entry); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(entry));
}

TEST(ExitStatus, Describe) {
  // describe() and display() word the same status differently, down to KILL against SIGTERM with
  // its prefix.
  EXPECT_EQ((ExitStatus{.code = 3}).describe(), "exit status 3");
  EXPECT_EQ((ExitStatus{.signal = 9}).describe(), "signal 9 (KILL)");
  EXPECT_EQ((ExitStatus{.code = 1}).display(), "exit status: 1");
  EXPECT_EQ((ExitStatus{.signal = 15}).display(), "signal: 15 (SIGTERM)");
}

}  // namespace
}  // namespace platform
