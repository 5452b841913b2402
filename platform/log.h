#pragma once
// The program's log levels. A line is written at one of four levels; the
// threshold decides which reach their stream:
//
//   error, warning   always (the default threshold is warning)
//   info             start-up milestones and what the program did on its own
//   debug            dumps, timings, one line per key press or search
//
// The threshold comes from VANTREL_LOG ("error", "warning", "info", "debug")
// when the program starts; `-v` sets debug. A line keeps the stream its
// writer chose (standard output, standard error, or a stream a test hands
// in): log_stream() gives that stream when the level is shown, else a stream
// that drops everything.
#include <optional>
#include <ostream>
#include <string_view>

namespace platform {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

// The threshold: lines at this level or more severe are written.
LogLevel log_level();
void set_log_level(LogLevel level);
bool log_enabled(LogLevel level);

// "error", "warning" (or "warn"), "info", "debug"; case is ignored.
std::optional<LogLevel> parse_log_level(std::string_view text);

// Sets the threshold from VANTREL_LOG, then raises it to debug when
// `verbose`. An unknown VANTREL_LOG value is told once on standard error and
// the default kept.
void configure_log(bool verbose);

// `out` when a line at `level` is shown, else a stream that writes nowhere.
std::ostream& log_stream(LogLevel level, std::ostream& out);

// Tests: the threshold is `level` until the guard ends.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(LogLevel level) : saved_(log_level()) { set_log_level(level); }
  ~ScopedLogLevel() { set_log_level(saved_); }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

 private:
  LogLevel saved_;
};

}  // namespace platform
