#pragma once
// The start's steps timed. When VANTREL_START_TIMES is set (to anything but
// empty or "0") when the program starts, each step of the start that is
// timed is kept with its milliseconds, in the order the steps began, and the
// program prints them on one line once its ready sequence is over:
//
//   start times (ms): before main=412.3; context=2.1; setup=150.2; setup/install files=3.1; ...; to ready=905.2
//
// A step's name holds no "=", ";" or "/". A step timed while another one of
// the same thread runs is kept under the outer one's name, joined by "/".
// "before main" is the time from the process's creation (the kernel's start
// time of the process, to 10 ms) to the first instant main records; "to
// ready" is the time from the process's creation to the line. With the
// variable unset, timing a step costs one relaxed load.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kStartTimesVariable = "VANTREL_START_TIMES";
inline constexpr const char* kStartTimesPrefix = "start times (ms): ";

// Reads VANTREL_START_TIMES; without a call, steps are not kept.
void configure_start_times();
bool start_times_on();

// Tests: steps are kept (or not) from now on, and the kept ones are dropped.
void set_start_times_on(bool on);

// Times its own life as the step `name` (nothing when timing is off). Any
// thread.
class StartStep {
 public:
  explicit StartStep(std::string_view name);
  ~StartStep();
  StartStep(const StartStep&) = delete;
  StartStep& operator=(const StartStep&) = delete;

 private:
  std::optional<std::size_t> slot_;
  std::chrono::steady_clock::time_point began_;
};

// Keeps a step that was timed elsewhere (nothing when timing is off).
void record_start_step(std::string_view name, double ms);

// The milliseconds from the process's creation to now; none when
// /proc/self/stat does not tell.
std::optional<double> ms_since_process_creation();

// The line of the kept steps with "to ready" last, without a line break,
// and the end of the timing: later steps are not kept, and a second call
// gives an empty line, as does a call with timing off.
std::string take_start_times_line();

}  // namespace platform
