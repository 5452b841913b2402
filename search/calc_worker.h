#pragma once
// The calculator engine and the one thread that talks to it.
//
// The engine is a downloaded one ("ptyworker/ptyworker" in the
// application-data folder) when present, else the one shipped in the
// resource folder ("ptyworker", companions/ptyworker on libqalculate). It is
// an interactive program: it prints a banner and the prompt ">>> ", then
// reads one expression per line and prints its answer followed by a new
// prompt.
// It runs under a pseudo-terminal (echo off, so only what the engine writes
// comes back) because it only speaks line by line to a terminal.
//
// One thread, "soulver-worker", owns the engine and answers the queued
// questions one at a time, in their order. It keeps the engine running
// between questions and starts a new one when the next question comes after
// the engine exited, a write failed or an answer was late:
//
//   start    the banner and first prompt within `start_limit` (10 s), else
//            the engine is killed
//   answer   the prompt after the answer within `answer_limit` (5 s), else
//            the engine is killed and reaped
//
// A question carries its own reply channel: the caller waits at most
// `caller_wait` (6 s) from the moment it queued the question, and a reply
// that comes later reaches no one, so no caller ever receives another
// question's answer. Every failure ends as the empty answer with one line
// ("SOUL_ERR: ...") on standard error.
//
// Questions the terminal would not pass as one line are answered "" without
// reaching the engine: a line break would make two questions (and pair every
// later answer with the wrong one), the other control characters edit the
// line (erase, kill, end of file). Over 1,000 bytes is refused as well: the
// terminal's line buffer holds 4,095 bytes, and no typed calculation comes
// near 1,000.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "sorvane-common/result.h"

namespace search {

inline constexpr std::size_t kMaxCalcQuestionBytes = 1000;

// The downloaded engine file and its resource bundle in the application-data
// folder.
sorvane::Result<std::filesystem::path> calc_engine_path(const platform::Paths& paths = platform::paths());
sorvane::Result<std::filesystem::path> calc_bundle_path(const platform::Paths& paths = platform::paths());
// The engine the worker runs: the downloaded one when its file exists, else
// the shipped "ptyworker" of the resource folder.
sorvane::Result<std::filesystem::path> calc_engine_program(const platform::Paths& paths = platform::paths());

struct CalcWorkerOptions {
  // Resolved anew for every start, so an engine installed later is found.
  std::function<sorvane::Result<std::filesystem::path>()> engine_path = [] { return calc_engine_program(); };
  std::chrono::milliseconds start_limit{10'000};
  std::chrono::milliseconds answer_limit{5'000};
  std::chrono::milliseconds caller_wait{6'000};
  // Receives each diagnostic line (without its line feed); default: standard
  // error, the engine's start as an info line.
  std::function<void(const std::string&)> log = {};
};

class CalcWorker {
 public:
  // Starts the thread "soulver-worker"; the program stops with "Failed to
  // spawn soulver worker thread" when it cannot be started. The engine
  // itself starts with the first question.
  explicit CalcWorker(CalcWorkerOptions options = {});
  // Closes the queue; the thread answers what is queued, kills the engine
  // and ends, and this waits for it.
  ~CalcWorker();
  CalcWorker(const CalcWorker&) = delete;
  CalcWorker& operator=(const CalcWorker&) = delete;

  // The engine's answer to `question`, trimmed; "" on any failure.
  std::string ask(std::string_view question);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `question` may be written to the engine's terminal (see above).
bool calc_question_fits(std::string_view question);

// Reads from `fd` one byte at a time, waiting at most until `limit` has
// passed, up to the first ">>> ". Gives the text before it, decoded as UTF-8
// (invalid bytes as U+FFFD) and without the white space at either end; none
// on time-out, end of file, a read error or an interrupted wait. After
// ">>>" a ">" starts a new match, so ">>>> " is no prompt.
std::optional<std::string> read_until_prompt(int fd, std::chrono::milliseconds limit);

// The worker the calculator asks: none until spawn() (the start-up calls
// it), then the one worker, kept as long as the slot.
class CalcWorkerSlot {
 public:
  // Creates the worker when there is none.
  void spawn();
  // The worker's answer to `question`; "" at once while there is no worker
  // (this never creates it).
  std::string ask(std::string_view question);
  // Ends the worker, so that the next spawn() creates a fresh one. Nothing
  // may ask meanwhile.
  void end();

 private:
  std::mutex mutex_;                          // serialises spawn and end
  std::unique_ptr<CalcWorker> owned_;         // under mutex_
  std::atomic<CalcWorker*> worker_{nullptr};  // what ask reads without the lock
};

}  // namespace search
