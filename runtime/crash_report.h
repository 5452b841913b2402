#pragma once
// The crash report: what the program leaves behind when a thread hits a
// fatal error.
//
// install_crash_report() (a setup step) turns backtrace capture on, makes
// write_crash_report the process-wide fatal hook (platform/program_stop.h)
// and installs a terminate handler, so that an uncaught exception is reported
// the same way and ends the program with exit status 101. It also hands the
// engine its fatal handler, so that an engine stop is reported the same way
// and ends the program (on any thread) with exit status 101, and its thread
// namer, so that the engine's threads appear under their full names.
//
// The report text (labels padded to 18 characters, rules of 80 "="):
//
//   ================================================================================
//   VANTREL CRASH REPORT
//   ================================================================================
//
//   Vantrel version:  0.9.42                    "unknown" before APP_HANDLE
//   macOS version:    14.5                      MACOS_VERSION, else "unknown"
//   Arch:             x86_64
//   Uptime:           0:00:01:33                days:hh:mm:ss since the process
//                                               start, else "unknown"
//   Timestamp:        2025-01-31 14:03:07.123   local time
//   Thread:           worker                    the full name, else the OS
//                                               name, else "unnamed"
//   Location:         app/x.cpp:12:5            else "unknown location"
//
//   ERROR:
//   <message, possibly several lines>           else "unknown panic payload"
//
//   ================================================================================
//   BACKTRACE:
//   <one line per frame>
//   <empty line>
//
// The text goes to standard error, then (once APP_HANDLE is set) into a new
// file in the folder "crash" of the application-data folder, named by the
// local time: "2025-01-31_14-03-07.log". The file is created exclusively; when
// the name is taken (two failures in one second) "_2", "_3", ... is added
// before ".log", so no report replaces another.
//
// write_crash_report never fails itself: every problem while writing the file
// becomes one "[vantrel]: ..." line on standard error. It takes no lock of the
// application, only reads set-once values, and so runs on whichever thread
// failed, even one that holds a lock.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/once_cell.h"
#include "platform/program_stop.h"

namespace runtime {

// The system version text, read once by the setup.
extern OnceCell<std::string> MACOS_VERSION;

inline constexpr std::string_view kUnknownPayload = "unknown panic payload";
inline constexpr std::string_view kUnknownLocation = "unknown location";

// What one report says; crash_report_text lays it out.
struct CrashFacts {
  std::string version;
  std::string os_version;
  std::string arch;
  std::string uptime;
  std::string timestamp;
  std::string thread;
  std::string location;
  std::string message;
  std::string backtrace;  // one line per frame, each ending in "\n"
};

std::string crash_report_text(const CrashFacts& facts);

// days:hh:mm:ss, the days without padding ("0:00:01:33" for 93 s).
std::string format_uptime(std::chrono::seconds uptime);

// The calling thread's backtrace, one line per frame:
//   "   3: /usr/bin/vantrel(runtime::fatal(...)+0x4c) [0x55d0c3a1b2c4]"
std::string capture_backtrace();

// The clocks the report reads; tests fix them.
struct CrashClock {
  std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};
void set_crash_clock(CrashClock clock);

// The fatal hook.
void write_crash_report(const platform::FatalError& failure) noexcept;

void install_crash_report();

}  // namespace runtime
