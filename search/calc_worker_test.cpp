/*
 * Checks the calculator worker from the inside out: the prompt reader on plain pipes, then the
 * filter for questions, then whole workers and a slot talking to a fake engine process. The fake
 * engine takes words such as pid, count, sleep and echo as questions, so its answers reveal which
 * process replied and how many questions that process had read. Recorded log lines tell apart
 * failures that all look like the same empty answer to the caller. Tests that wait for a limit to
 * expire shorten it first.
 */
#include "search/calc_worker.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "search/calc_engine_test_support.h"

namespace search {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeEngineHome;
using testing::ProgramWorkerScope;
using testing::LogLines;

// What read_until_prompt makes of `bytes` written to a pipe that is then closed.
std::optional<std::string> read_bytes(const std::string& bytes, std::chrono::milliseconds limit = 2s) {
  // The bytes are written before anyone reads, so they must fit in the pipe's buffer or the write
  // would block. Closing the write end turns a missing prompt into end of file instead of a wait
  // for the limit.
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  auto answer = read_until_prompt(fds[0], limit);
  ::close(fds[0]);
  return answer;
}

TEST(ReadUntilPrompt, TextBeforeTheFirstPrompt) {
  struct Case {
    std::string bytes;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"2\r\n>>> ", "2"},
      {" \t\r\n 5 km \r\n>>> ", "5 km"},   // trimmed
      {"\u00a0\u30005\u2003\n>>> ", "5"},  // Unicode white space too
      {"\r\n>>> ", ""},                    // an empty answer
      {"a\xff"
       "b\n>>> ",
       "a\uFFFDb"},                  // not UTF-8
      {"1\r\n2\r\n>>> ", "1\r\n2"},  // several lines
      {"a>>>> b\n>>> ", "a>>>> b"},  // ">>>>" and a space: no prompt
      {"x >>> y >>> ", "x"},         // the first prompt ends it
      {">> >>> ", ">>"},
      {"no prompt\n", std::nullopt},  // end of file
      {"3\n>>>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(read_bytes(c.bytes), c.answer);
  }
}

TEST(ReadUntilPrompt, GivesUpAtItsLimitAndReadsNoFurtherThanThePrompt) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::write(fds[1], "1\n>>> 2\n>>> 3", 13), 13);
  EXPECT_EQ(read_until_prompt(fds[0], 2s), "1");
  // The first call must stop right after its prompt: had it read ahead, the 2 would be lost to
  // this call. The third call finds a 3 without a prompt, and with the writer open only the limit
  // can end it.
  EXPECT_EQ(read_until_prompt(fds[0], 2s), "2");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_until_prompt(fds[0], 100ms), std::nullopt);  // the writer stays open
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(CalcQuestionFits, OneLineOfAtMostAThousandBytes) {
  EXPECT_TRUE(calc_question_fits("5 km to mi"));
  EXPECT_TRUE(calc_question_fits("3 € in ¥"));
  EXPECT_TRUE(calc_question_fits(std::string(kMaxCalcQuestionBytes, '1')));
  EXPECT_FALSE(calc_question_fits(std::string(kMaxCalcQuestionBytes + 1, '1')));
  // The last case passes its length because a plain literal would end at the zero byte and leave
  // an acceptable "1".
  for (const std::string& bad :
       std::vector<std::string>{"1\n+ 1", "1 + 1\r", "12\x7f", "\x03", "1\t+ 2", "1 + 1\x04", std::string("1\0", 2)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(calc_question_fits(bad));
  }
}

// A worker over an installed fake engine, its lines recorded.
class CalcWorkerTest : public ::testing::Test {
 protected:
  CalcWorkerTest() { home.install(); }
  CalcWorkerOptions options() {
    auto options = home.options();
    options.log = log.sink();
    return options;
  }
  // The tests create their worker as a local, so it has ended before home and log are destroyed.
  FakeEngineHome home;
  LogLines log;
};

TEST_F(CalcWorkerTest, OneEngineAnswersEveryQuestion) {
  CalcWorker worker(options());
  const std::string pid = worker.ask("pid");
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(worker.ask("1 + 1"), "2");
  // The doubled backslash sends a backslash and an n, which the question filter lets through; the
  // engine turns them into the line break that is then trimmed from the answer.
  EXPECT_EQ(worker.ask("echo   padded \\n "), "padded");
  EXPECT_EQ(worker.ask("echo \\xff\\xfe!"), "\uFFFD\uFFFD!");
  EXPECT_EQ(worker.ask("echo \\n"), "");
  EXPECT_EQ(worker.ask(std::string("echo ") + std::string(995, 'x')), std::string(995, 'x'));  // 1,000 bytes
  EXPECT_EQ(worker.ask("pid"), pid);
  EXPECT_THAT(log.lines(), ElementsAre("SOUL: Calculator process started (pid " + pid + ")"));
}

TEST_F(CalcWorkerTest, QuestionsThatAreNotOneLineNeverReachTheEngine) {
  CalcWorker worker(options());
  for (const std::string& question :
       std::vector<std::string>{"1 + 1\n2 + 2", "1 + 1\r", "count\x15", "echo a\x7f", std::string(1001, '1')}) {
    SCOPED_TRACE(question);
    EXPECT_EQ(worker.ask(question), "");
  }
  EXPECT_EQ(worker.ask("count"), "1");  // the first question the engine read
  EXPECT_EQ(worker.ask("1 + 1"), "2");
}

TEST_F(CalcWorkerTest, MissingEngineIsLookedForAgainAtEveryQuestion) {
  home.uninstall();
  CalcWorker worker(options());
  EXPECT_EQ(worker.ask("1 + 1"), "");
  EXPECT_EQ(worker.ask("1 + 1"), "");
  EXPECT_EQ(log.count_starting("SOUL_ERR: Calculator module not found at " + home.engine().string()), 2u);
  home.install();
  EXPECT_EQ(worker.ask("1 + 1"), "2");
}

TEST_F(CalcWorkerTest, EngineWithoutAPromptIsKilledAtTheStartLimit) {
  // The fake engine is a program of this build: under ThreadSanitizer its
  // own start alone can take longer than 300 ms on a loaded machine.
#if defined(__SANITIZE_THREAD__)
  constexpr auto kStartLimit = 3000ms;
#else
  constexpr auto kStartLimit = 300ms;
#endif
  home.install("--banner 'Welcome' --no-prompt");
  auto options = this->options();
  options.start_limit = kStartLimit;
  CalcWorker worker(options);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(worker.ask("1 + 1"), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, kStartLimit);
  // The single line also shows that a start is reported only once the prompt has come.
  EXPECT_THAT(log.lines(), ElementsAre("SOUL_ERR: Never got initial prompt"));
  home.install("--start-delay 50");  // a slow start within the limit is fine
  EXPECT_EQ(worker.ask("1 + 1"), "2");
}

TEST_F(CalcWorkerTest, LateAnswerKillsTheEngineAndTheNextQuestionGetsAFreshOne) {
  auto options = this->options();
  options.answer_limit = 300ms;
  CalcWorker worker(options);
  const std::string first = worker.ask("pid");
  EXPECT_EQ(worker.ask("sleep 2000 too late"), "");
  EXPECT_THAT(log.lines(), Contains("SOUL_ERR: read timed out, killing process"));
  const std::string second = worker.ask("pid");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  // The fresh engine has read pid and then count, hence 2; the killed one would have counted its
  // own earlier questions too.
  EXPECT_EQ(worker.ask("count"), "2");
  EXPECT_EQ(log.count_starting("SOUL: Calculator process started"), 2u);
}

// Whether process `pid` has ended (a zombie until the worker reaps it), within 2 s.
bool ended(const std::string& pid) {
  // At most 200 checks, 10 ms apart. A missing stat file means the process is gone and reaped;
  // otherwise the state letter follows the closing parenthesis of the command name, so ") Z "
  // marks a zombie.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(CalcWorkerTest, EngineThatExitedIsRestartedBeforeTheQuestion) {
  CalcWorker worker(options());
  const std::string first = worker.ask("pid");
  EXPECT_EQ(worker.ask("bye"), "bye");  // answers, then ends
  // Without this wait the next question could be written while the engine is still on its way out,
  // and be lost instead of causing a restart.
  EXPECT_TRUE(ended(first));
  const std::string second = worker.ask("pid");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(log.count_starting("SOUL_ERR"), 0u);
  // An engine that dies while answering: "" and a fresh one next time.
  EXPECT_EQ(worker.ask("exit"), "");
  EXPECT_EQ(worker.ask("1 + 1"), "2");
}

TEST_F(CalcWorkerTest, ConcurrentCallersEachGetTheirOwnAnswer) {
  CalcWorker worker(options());
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 8; ++i) {
    // Capturing the worker by reference holds because the futures are destroyed before it, and a
    // future from std::async waits for its task.
    answers.push_back(std::async(std::launch::async, [&worker, i] {
      return worker.ask("sleep " + std::to_string(10 * (i % 3)) + " answer " + std::to_string(i));
    }));
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(answers[i].get(), "answer " + std::to_string(i));
}

TEST_F(CalcWorkerTest, ReplyAfterItsCallerGaveUpReachesNoOne) {
  auto options = this->options();
  // Long enough that a start-up on a busy machine still answers in time.
  options.caller_wait = 2s;
  CalcWorker worker(options);
  EXPECT_EQ(worker.ask("1 + 1"), "2");  // the engine runs
  // The answer comes 2.5 s after the question, past the caller's 2 s but within the 5 s answer
  // limit, so the engine survives. The next question, queued at about 2 s, waits some 0.5 s and
  // must not be handed the late text.
  EXPECT_EQ(worker.ask("sleep 2500 late"), "");
  EXPECT_THAT(log.lines(), Contains("SOUL_ERR: timed out waiting for result"));
  EXPECT_EQ(worker.ask("echo mine"), "mine");
}

TEST(ProgramCalcWorker, AnswersOnlyOnceStartUpCreatedIt) {
  FakeEngineHome home;
  home.install();
  ProgramWorkerScope program_worker(home);
  CalcWorkerSlot& slot = program_worker.worker;
  EXPECT_EQ(slot.ask("1 + 1"), "");
  slot.spawn();
  slot.spawn();  // still the one worker
  EXPECT_EQ(slot.ask("1 + 1"), "2");
  // The count is 2 and not 3 because the question asked before spawn() never reached an engine.
  EXPECT_EQ(slot.ask("count"), "2");
}

}  // namespace
}  // namespace search
