/*
 * Runs the calculator engine as a child process on a pseudo-terminal and turns its dialogue of
 * prompts into calls that return text. ask() queues a question with a promise and waits for the
 * future, while a single worker thread takes the questions in order, starts an engine if none is
 * running, writes the line and reads up to the next prompt. An engine that exits, fails a write or
 * runs out of time is dropped, and the following question starts another. Failures reach the
 * caller as "" and, for the most part, a log line.
 */
#include "search/calc_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>

#include "items/items.h"
#include "platform/log.h"
#include "platform/named_thread.h"
#include "platform/os_error.h"
#include "platform/program_folder.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "runtime/fatal.h"
#include "runtime/thread_start.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/thread_safety.h"

namespace search {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

constexpr std::string_view kPrompt = ">>> ";

// Destroying a Question whose promise was never set makes the waiting future throw, which ask()
// turns into "".
struct Question {
  std::string text;
  std::promise<std::string> reply;
};

// The running engine, touched by the worker thread alone.
struct CalcEngine {
  platform::ChildProcess child;
  UniqueFd writer;  // the terminal's controlling side
  UniqueFd reader;  // a second descriptor of the same side
};

}  // namespace

struct CalcWorker::State {
  CalcWorkerOptions options;
  sorvane::Mutex mutex;
  std::condition_variable queued;
  std::deque<Question> queue GUARDED_BY(mutex);
  bool closed GUARDED_BY(mutex) = false;
  platform::Thread thread;

  // Runs on the worker thread and also on the caller's when ask() gives up, so options.log must
  // cope with calls from several threads. It gets the line without the level, which only the
  // default stream uses.
  void log(const std::string& line, platform::LogLevel level = platform::LogLevel::Error) const {
    if (options.log) {
      options.log(line);
    } else {
      platform::log_stream(level, std::cerr) << line << std::endl;
    }
  }

  // The next question in arrival order; none once the queue is closed and empty.
  std::optional<Question> next() {
    sorvane::MutexLock lock(mutex);
    queued.wait(lock.native(), [&]() REQUIRES(mutex) { return closed || !queue.empty(); });
    if (queue.empty()) return std::nullopt;
    Question question = std::move(queue.front());
    queue.pop_front();
    return question;
  }

  void run_calc_engine_pty();
  std::string answer(std::optional<CalcEngine>& engine, const std::string& question) const;
  std::optional<CalcEngine> start_engine() const;
};

namespace {

// The engine's whole process group: whatever it started goes with it.
void kill_engine(CalcEngine& engine) {
  ::kill(-engine.child.pid(), SIGKILL);
  (void)engine.child.wait();
}

}  // namespace

std::optional<CalcEngine> CalcWorker::State::start_engine() const {
  auto path = options.engine_path();
  if (!path) {
    log("SOUL_ERR: " + path.error());
    return std::nullopt;
  }
  struct stat metadata;
  if (::stat(path->c_str(), &metadata) != 0) {
    log("SOUL_ERR: Calculator module not found at " + path->string());
    return std::nullopt;
  }

  int master_fd = -1, slave_fd = -1;
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) {
    log("SOUL_ERR: Failed to open pty");
    return std::nullopt;
  }
  UniqueFd master(master_fd), slave(slave_fd);
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  // Echo off and nothing else: canonical line input and output processing
  // stay as the system sets them.
  termios settings{};
  if (::tcgetattr(master.get(), &settings) == 0) {
    // With echo on, the terminal would send the question back ahead of the answer, and
    // read_until_prompt would return both.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(master.get(), TCSANOW, &settings);
  }

  UniqueFd slave_out(::fcntl(slave.get(), F_DUPFD_CLOEXEC, 0));
  if (!slave_out) {
    log("SOUL_ERR: dup slave failed: " + platform::os_error_text(errno));
    return std::nullopt;
  }
  auto child = platform::start_program({.program = path->string()},
                                       {.err = platform::Stdio::Null, .in_fd = slave.get(), .out_fd = slave_out.get()});
  if (!child) {
    log("SOUL_ERR: Failed to launch calculator module: " + child.error());
    return std::nullopt;
  }
  // Only the engine holds the device side now: its exit ends our reads.
  slave.reset();
  slave_out.reset();

  CalcEngine engine{std::move(*child), std::move(master), {}};
  engine.reader.reset(::fcntl(engine.writer.get(), F_DUPFD_CLOEXEC, 0));
  if (!engine.reader) {
    log("SOUL_ERR: dup master failed: " + platform::os_error_text(errno));
    kill_engine(engine);
    return std::nullopt;
  }
  if (!read_until_prompt(engine.reader.get(), options.start_limit)) {  // the banner is dropped
    log("SOUL_ERR: Never got initial prompt");
    kill_engine(engine);
    return std::nullopt;
  }
  log("SOUL: Calculator process started (pid " + std::to_string(engine.child.pid()) + ")", platform::LogLevel::Info);
  return engine;
}

std::string CalcWorker::State::answer(std::optional<CalcEngine>& engine, const std::string& question) const {
  if (engine) {
    // An engine that ended since the last question, or whose state cannot be read, is dropped
    // here, so this question gets a new engine instead of a failed write.
    auto ended = engine->child.try_wait();
    if (!ended || ended->has_value()) engine.reset();
  }
  if (!engine) {
    engine = start_engine();
    if (!engine) return "";
  }
  // The newline completes the line for the terminal and must be the only one. A second would bring
  // a second prompt, and later questions would each read the answer to the one before.
  if (!platform::write_all(engine->writer.get(), question + "\n")) {
    kill_engine(*engine);
    engine.reset();
    return "";
  }
  auto answer = read_until_prompt(engine->reader.get(), options.answer_limit);
  if (!answer) {
    log("SOUL_ERR: read timed out, killing process");
    // Also reached when the engine exits in the middle of an answer. A merely slow engine must go
    // too: its late answer and prompt would still arrive and be taken for the reply to the next
    // question.
    kill_engine(*engine);
    engine.reset();
    return "";
  }
  return std::move(*answer);
}

void CalcWorker::State::run_calc_engine_pty() {
  // Local to the worker thread, so it needs no lock, and kept across questions so that the engine
  // starts only once while it behaves.
  std::optional<CalcEngine> engine;
  while (auto question = next()) {
    // A failure ends this question alone: its dropped promise answers "".
    runtime::run_guarded([&] { question->reply.set_value(answer(engine, question->text)); });
  }
  if (engine) kill_engine(*engine);
}

CalcWorker::CalcWorker(CalcWorkerOptions options) : state_(std::make_unique<State>()) {
  // The options are set before the thread starts and are read without the lock from then on. The
  // thread keeps a plain pointer to the state, which stays valid because the destructor joins
  // before the state goes.
  state_->options = std::move(options);
  auto thread = platform::start_thread({.name = "soulver-worker"}, [state = state_.get()] {
    runtime::run_guarded([state] { state->run_calc_engine_pty(); });
  });
  if (!thread) runtime::fatal("Failed to spawn soulver worker thread");
  state_->thread = std::move(*thread);
}

// Closing refuses new questions but does not discard queued ones. The join waits until they are
// answered, which can take up to the start and answer limits for each.
CalcWorker::~CalcWorker() {
  {
    sorvane::MutexLock lock(state_->mutex);
    state_->closed = true;
  }
  state_->queued.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string CalcWorker::ask(std::string_view question) {
  if (!calc_question_fits(question)) return "";
  std::future<std::string> reply;
  {
    sorvane::MutexLock lock(state_->mutex);
    if (state_->closed) return "";
    Question& queued = state_->queue.emplace_back(Question{std::string(question), {}});
    // The future is taken while the lock is held; afterwards the worker may pop the entry, and
    // `queued` would refer to nothing.
    reply = queued.reply.get_future();
  }
  state_->queued.notify_one();
  try {
    // The wait includes the time spent behind earlier questions. Giving up does not withdraw the
    // question: the worker still works on it, and its answer is discarded.
    if (reply.wait_for(state_->options.caller_wait) == std::future_status::ready) return reply.get();
  } catch (const std::future_error&) {
    // The worker dropped the question without an answer.
  }
  state_->log("SOUL_ERR: timed out waiting for result");
  return "";
}

bool calc_question_fits(std::string_view question) {
  if (question.size() > kMaxCalcQuestionBytes) return false;
  // The terminal's special characters are all ASCII controls.
  return std::none_of(question.begin(), question.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII text are negative: "€" begins with 0xE2, which
    // is -30 and would count as a control character without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Returns the text before the prompt, or none on a timeout, a closed terminal or a read error, in
// which case the partial text is lost. Reading byte by byte stops exactly at the prompt, so output
// after it stays in the terminal for the next call.
std::optional<std::string> read_until_prompt(int fd, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string buffer;
  std::size_t matched = 0;
  while (true) {
    // The limit covers the whole reply, so an engine that keeps printing without a prompt is cut
    // off as well.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX))) <= 0) return std::nullopt;
    char byte;
    if (::read(fd, &byte, 1) != 1) return std::nullopt;
    buffer.push_back(byte);
    if (byte == kPrompt[matched]) {
      if (++matched == kPrompt.size()) {
        buffer.resize(buffer.size() - kPrompt.size());
        // Decoded only when complete, so a character of several bytes is never split.
        return items::trim_whitespace(sorvane::lossy_utf8(buffer));
      }
    } else {
      matched = byte == '>' ? 1 : 0;
    }
  }
}

sorvane::Result<std::filesystem::path> calc_engine_path(const platform::Paths& paths) {
  return paths.resolve(platform::Folder::AppData, "ptyworker/ptyworker");
}

// A downloaded engine wins over the one in the program folder. Failing to resolve the download's
// path is no error, and the fallback path is returned without checking that it exists.
sorvane::Result<std::filesystem::path> calc_engine_program(const platform::Paths& paths) {
  auto downloaded = calc_engine_path(paths);
  struct stat metadata;
  if (downloaded && ::stat(downloaded->c_str(), &metadata) == 0) return downloaded;
  SORVANE_ASSIGN_OR_RETURN(auto programs, platform::programs_dir(paths));
  return programs / "ptyworker";
}

sorvane::Result<std::filesystem::path> calc_bundle_path(const platform::Paths& paths) {
  return paths.resolve(platform::Folder::AppData, "ptyworker/SoulverCore_SoulverCore.bundle");
}

void CalcWorkerSlot::spawn() {
  std::lock_guard lock(mutex_);
  if (owned_) return;
  owned_ = std::make_unique<CalcWorker>();
  // Published after construction, so ask(), which takes no lock, sees either no worker or a
  // finished one.
  worker_.store(owned_.get(), std::memory_order_release);
}

std::string CalcWorkerSlot::ask(std::string_view question) {
  CalcWorker* worker = worker_.load(std::memory_order_acquire);
  return worker ? worker->ask(question) : std::string();
}

void CalcWorkerSlot::end() {
  std::lock_guard lock(mutex_);
  // Withdrawn before the worker is destroyed, so calls that come later answer "" at once while the
  // destructor waits for its thread. A later spawn() can create a new worker.
  worker_.store(nullptr, std::memory_order_release);
  owned_.reset();
}

}  // namespace search
