#pragma once
// Running other programs.
//
// A program is started with an argument vector, never through a shell: every
// argument reaches it exactly as given. A bare name ("curl") is looked up on
// the PATH that the child will see (the extra environment's PATH when it sets
// one); a name with a "/" is used as it stands (a relative one is taken from
// the child's working folder).
//
// The child gets a process group of its own (so a time-out can end it with
// everything it started), an empty signal mask, SIGPIPE back at its default,
// and no descriptor of ours but the three standard ones: the child closes
// every other one before exec.
//
// run_program waits for the program and captures both outputs, reading them
// together so that a program that fills one pipe while we wait on the other
// cannot stall; input bytes are fed at the same time. With a time limit the
// process group is killed when it runs out and the output says so. The child
// is always reaped.
//
// start_program starts a program and returns at once (a watcher reading a
// never-ending output, a download that may be cancelled). A ChildProcess that
// is dropped before wait() is reaped in the background.
//
// A program that cannot be started (missing, not executable, a working folder
// that does not exist) is an error value, not a crash.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "sorvane-common/result.h"

namespace platform {

struct Command {
  std::string program = {};            // a path, or a bare name looked up on PATH
  std::vector<std::string> args = {};  // the arguments after the program's name
  std::optional<std::filesystem::path> working_dir = {};
  // Set in the child's environment on top of ours (same name: replaced).
  std::vector<std::pair<std::string, std::string>> env = {};
};

struct ExitStatus {
  std::optional<int> code = {};    // the exit status, when the program exited
  std::optional<int> signal = {};  // the signal that ended it, otherwise

  bool success() const { return code == 0; }
  // "exit status 3" or "signal 9 (KILL)".
  std::string describe() const;
  // The form integrations print to the user: "exit status: 1" or
  // "signal: 15 (SIGTERM)".
  std::string display() const;
};

struct RunOptions {
  std::optional<std::string> input = {};  // fed to standard input; none: /dev/null
  std::optional<std::chrono::milliseconds> time_limit = {};
  // Bytes kept of each output; when one grows past it, the process group is
  // killed and the output holds its first output_limit bytes.
  std::optional<std::size_t> output_limit = {};
};

struct Output {
  ExitStatus status;
  std::string out;          // everything written to standard output
  std::string err;          // everything written to standard error
  bool timed_out = false;   // the time limit ran out and the group was killed
  bool over_limit = false;  // an output passed output_limit and the group was killed
};

sorvane::Result<Output> run_program(const Command& command, const RunOptions& options = {});

enum class Stdio { Inherit, Null, Pipe };

struct StartOptions {
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  // Descriptors of ours that become the child's standard input and output
  // (the child gets copies; ours stay open). Without one, standard input is
  // /dev/null; a given output wins over `out`.
  int in_fd = -1;
  int out_fd = -1;
  // The program is killed (SIGKILL, which no program can ignore or stall on)
  // when the thread that started it ends (for the main thread: when this
  // program ends, even by a crash or SIGKILL). For helpers that must not
  // outlive us, such as a sound still playing.
  bool end_with_starter = false;
};

class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The read ends of the piped outputs (empty unless StartOptions asked).
  UniqueFd& out() { return out_; }
  UniqueFd& err() { return err_; }

  // Waits for the program to end and reaps it; later calls give the same status.
  sorvane::Result<ExitStatus> wait();
  // Without waiting: the status once the program has ended (and is reaped),
  // none while it runs.
  sorvane::Result<std::optional<ExitStatus>> try_wait();
  // Sends `signal` to the program (only while it has not been reaped).
  sorvane::Result<void> kill(int signal);

 private:
  friend sorvane::Result<ChildProcess> start_program(const Command&, StartOptions);
  ChildProcess(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  void reap_in_background();

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd out_;
  UniqueFd err_;
};

sorvane::Result<ChildProcess> start_program(const Command& command, StartOptions options = {});

}  // namespace platform
