/*
 * Turns a fatal error into a text report on standard error and, where possible, in a file.
 * Uncaught exceptions arrive through on_terminate and engine stops through on_engine_fatal; both
 * lead to write_crash_report, the hook that install_crash_report sets. It gathers a CrashFacts,
 * lays it out with crash_report_text, prints it and hands the same text to write_report_file. What
 * it reads (g_clock, MACOS_VERSION, the application handle, the process start) has to be set
 * beforehand; apart from the clock, which has defaults, a missing value becomes "unknown".
 */
#include "runtime/crash_report.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "runtime/app_handle_cell.h"
#include "runtime/process_start.h"
#include "runtime/thread_start.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/thread_name.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "sorvane-common/process_hooks.h"

namespace fs = std::filesystem;

namespace runtime {

OnceCell<std::string> MACOS_VERSION;

namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

constexpr int kMaxFrames = 128;
// More reports than this within one second means something loops; the last
// name tried is reported as taken.
constexpr int kMaxNameSuffix = 1000;

// Set before any failure can happen (start-up or a test's beginning) and only
// read afterwards, so reading it needs no lock.
CrashClock g_clock;

void say(std::string_view line) {
  platform::write_all(STDERR_FILENO, std::string("[vantrel]: ").append(line).append("\n"));
}

std::string local_time(std::chrono::system_clock::time_point when, const char* format, bool millis) {
  const auto since_epoch = when.time_since_epoch();
  // Floor, not truncation, keeps the remainder used for the milliseconds within 0 to 999 even for
  // times before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  std::string text(buffer, n);
  if (millis) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
    text += frac;
  }
  return text;
}

std::string pad_label(std::string_view label) {
  std::string text(label);
  // "Arch:" gets 13 spaces; a label of 18 or more characters stays as it is, with no space before
  // its value.
  if (text.size() < 18) text.resize(18, ' ');
  return text;
}

// "module(mangled+0x1c) [0x...]" with the name demangled where it is one.
std::string demangle_frame(const char* symbol) {
  std::string line(symbol);
  auto open = line.find('(');
  // The search starts at the parenthesis so that a "+" in the module's path is not taken for the
  // offset.
  auto plus = line.find('+', open == std::string::npos ? 0 : open);
  // A frame without a symbol name, such as "module(+0x1c)", has nothing to demangle and is
  // returned unchanged, as is a line in another format.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                              std::free);
  if (status != 0 || !name) return line;
  return line.substr(0, open + 1) + name.get() + line.substr(plus);
}

// Creates "<stem>.log", else "<stem>_2.log", "<stem>_3.log", ...; never opens
// an existing file.
platform::UniqueFd create_report_file(const fs::path& folder, const std::string& stem, fs::path& path, int& error) {
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    path = folder / (n == 1 ? stem + ".log" : stem + "_" + std::to_string(n) + ".log");
    // O_EXCL makes the test for an existing file and the creation one step, so two threads or
    // processes failing together cannot get the same file.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return fd;
    error = errno;
    // Only a taken name is worth another try; other errors, such as a missing permission, would
    // meet the next suffix too. The caller gets the last error.
    if (error != EEXIST) break;
  }
  return {};
}

void write_report_file(const std::string& text) {
  if (app_handle() == nullptr) {
    say("cannot write crash log - no crash directory");
    return;
  }
  auto data = platform::paths().app_data_dir();
  if (!data) {
    say("failed to get app data dir: " + data.error());
    say("cannot write crash log - no crash directory");
    return;
  }
  const fs::path folder = *data / "crash";
  std::error_code ec;
  // A folder that already exists is not an error here, and missing parents are created as well.
  fs::create_directories(folder, ec);
  if (ec) {
    say("failed to create crash directory: " + ec.message());
    return;
  }
  const std::string stem = local_time(g_clock.wall(), "%Y-%m-%d_%H-%M-%S", false);
  fs::path path;
  int error = 0;
  platform::UniqueFd fd = create_report_file(folder, stem, path, error);
  if (!fd) {
    say("failed to open crash log file: " + platform::os_error_text(error));
    return;
  }
  if (!platform::write_all(fd.get(), text)) {
    say("failed to write crash log: " + platform::os_error_text(errno));
    return;  // the partial file stays
  }
  say("crash log written to " + path.string());
}

// An uncaught exception, or std::terminate called directly. A failure while
// reporting (a second terminate on this thread) aborts at once.
[[noreturn]] void on_terminate() noexcept {
  // The flag is per thread, so another thread that terminates meanwhile still makes its own
  // report.
  static thread_local bool entered = false;
  if (entered) std::abort();
  entered = true;
  report_current_exception();
  // _exit skips the usual flushing of stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
  ::_exit(platform::kStopStatus);
}

// An engine stop (sorvane::fatal, SORVANE_ASSERT): the engine's code does not
// expect to unwind from one, so the process ends on any thread. The engine
// gives no source location.
[[noreturn]] void on_engine_fatal(std::string_view message) {
  platform::FatalError error = platform::fatal_error_here(message);
  error.location = std::string(kUnknownLocation);
  platform::stop_program(error);
}

}  // namespace

std::string format_uptime(std::chrono::seconds uptime) {
  // A negative span counts as zero, since the divisions below would otherwise print minus signs in
  // the fields.
  long long s = uptime.count() < 0 ? 0 : uptime.count();
  char buffer[48];
  // For 270429 s: 270429 / 86400 = 3 days, 75 % 24 = 3 hours, 4507 % 60 = 7 minutes and 9 seconds,
  // giving "3:03:07:09".
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld:%02lld", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
  return buffer;
}

std::string crash_report_text(const CrashFacts& f) {
  const std::string rule(80, '=');
  std::string text;
  text += rule + "\nVANTREL CRASH REPORT\n" + rule + "\n\n";
  text += pad_label("Vantrel version:") + f.version + "\n";
  text += pad_label("macOS version:") + f.os_version + "\n";
  text += pad_label("Arch:") + f.arch + "\n";
  text += pad_label("Uptime:") + f.uptime + "\n";
  text += pad_label("Timestamp:") + f.timestamp + "\n";
  text += pad_label("Thread:") + f.thread + "\n";
  text += pad_label("Location:") + f.location + "\n";
  text += "\nERROR:\n" + f.message + "\n";
  // The backtrace already ends in a newline, so the one added here forms the empty line that
  // closes the report.
  text += "\n" + rule + "\nBACKTRACE:\n" + f.backtrace + "\n";
  return text;
}

std::string capture_backtrace() {
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  // backtrace_symbols returns one malloc block holding both the pointers and the strings, so a
  // single free releases everything. It is null when memory runs out, and the loop then prints raw
  // addresses.
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    char index[16];
    std::snprintf(index, sizeof index, "%4d: ", i);
    text += index;
    if (symbols) {
      text += demangle_frame(symbols.get()[i]);
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "[%p]", frames[i]);
      text += address;
    }
    text += "\n";
  }
  return text;
}

// Both functions must be callable: an empty one throws when the report calls it, and only the line
// in the catch block of write_crash_report is left.
void set_crash_clock(CrashClock clock) { g_clock = std::move(clock); }

void write_crash_report(const platform::FatalError& failure) noexcept {
  // An exception leaving this noexcept function would call std::terminate, and so on_terminate, in
  // the middle of a report.
  try {
    const auto now = g_clock.wall();
    CrashFacts facts;
    facts.message = failure.message;
    facts.location = failure.location.empty() ? std::string(kUnknownLocation) : failure.location;
    facts.thread = failure.thread.empty() ? "unnamed" : failure.thread;
    // Taken on the failing thread, so the first frames belong to the reporting code itself and the
    // failure's own frames follow.
    facts.backtrace = capture_backtrace();
    auto* handle = app_handle();
    facts.version = handle ? handle->identity().version : "unknown";
    const auto* os_version = MACOS_VERSION.get();
    facts.os_version = os_version ? *os_version : "unknown";
    facts.arch = std::string(kArch);
    auto start = process_start();
    // The steady clock keeps the uptime right when the system time is changed while the program
    // runs; 93.9 s counts as 93.
    facts.uptime =
        start ? format_uptime(std::chrono::floor<std::chrono::seconds>(g_clock.steady() - *start)) : "unknown";
    facts.timestamp = local_time(now, "%Y-%m-%d %H:%M:%S", true);

    const std::string text = crash_report_text(facts);
    // Standard error comes first, so the full text is already out if the folder or the file then
    // fails.
    platform::write_all(STDERR_FILENO, text + "\n");
    write_report_file(text);
  } catch (...) {
    platform::write_all(STDERR_FILENO, "[vantrel]: failed to write crash log: the report could not be built\n");
  }
}

void install_crash_report() {
  // The first backtrace() loads the unwinder library; doing it now keeps that
  // (and its allocation) out of the moment of a crash.
  void* frame[1];
  ::backtrace(frame, 1);
  // Both handlers below end up in this hook, so it is in place before either of them can run.
  platform::set_fatal_hook(write_crash_report);
  std::set_terminate(on_terminate);
  sorvane::set_fatal_handler(on_engine_fatal);
  sorvane::set_thread_namer(platform::set_thread_name);
}

}  // namespace runtime
