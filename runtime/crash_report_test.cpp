#include "runtime/crash_report.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/app_handle_cell.h"
#include "runtime/fatal.h"
#include "runtime/process_start.h"
#include "runtime/thread_start.h"
#include "platform/paths.h"
#include "platform/shell/fake_shell.h"
#include "sorvane-common/fatal.h"
#include "sorvane-common/process_hooks.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_report(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string location_of(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

const std::string kRule(80, '=');

// The report up to and including "BACKTRACE:\n"; the frames follow.
std::string expected_head(const std::string& version, const std::string& os_version, const std::string& uptime,
                          const std::string& thread, const std::string& location, const std::string& message) {
  return kRule + "\nVANTREL CRASH REPORT\n" + kRule + "\n\n" + "Vantrel version:  " + version + "\n" +
         "macOS version:    " + os_version + "\n" + "Arch:             x86_64\n" + "Uptime:           " + uptime +
         "\n" + "Timestamp:        2025-01-31 14:03:07.123\n" + "Thread:           " + thread + "\n" +
         "Location:         " + location + "\n" + "\nERROR:\n" + message + "\n\n" + kRule + "\nBACKTRACE:\n";
}

// Checks one report file: the exact head, then at least one frame line, and
// the empty line that ends the report.
void expect_report(const fs::path& file, const std::string& head) {
  ASSERT_TRUE(fs::exists(file)) << file;
  const std::string text = read_report(file);
  ASSERT_TRUE(text.starts_with(head)) << text;
  const std::string frames = text.substr(head.size());
  EXPECT_TRUE(frames.starts_with("   0: ")) << frames;
  EXPECT_TRUE(frames.ends_with("\n\n")) << frames;
}

TEST(CrashReport, UptimeIsDaysThenTwoDigitHoursMinutesSeconds) {
  struct Case {
    long long seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0:00:00:00"},
      {93, "0:00:01:33"},
      {3 * 86400 + 3 * 3600 + 7 * 60 + 9, "3:03:07:09"},
      {86399, "0:23:59:59"},
      {400 * 86400LL, "400:00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_uptime(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

// Death tests: each statement runs in a fresh child process, which sets the
// process-wide state a crash reads (APP_HANDLE, MACOS_VERSION, the process
// start, the clock, the hook) and then fails. The parent reads the files the
// child left.
class CrashReportDeath : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Parent and child must agree on the folder: name it by the test and the
    // test program, not by the process.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    root_ = fs::temp_directory_path() / ("vantrel-crash-" + std::to_string(std::hash<std::string>{}(exe)) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    data_ = root_ / "com.vantrel.macos";
    crash_ = data_ / "crash";
    if (!::testing::internal::InDeathTestChild()) {
      fs::remove_all(root_);
      fs::create_directories(data_);  // without "crash": the report makes it
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // In the child: a crash 93 s after the start, at 2025-01-31 14:03:07.123 UTC.
  void prepare_child(bool with_handle, const fs::path& data) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::paths().set_override(platform::Folder::AppData, data);
    record_process_start();
    const auto start = *process_start();
    using namespace std::chrono;
    const auto wall = sys_days{year{2025} / January / 31} + 14h + 3min + 7s + 123ms;
    set_crash_clock({[start] { return start + 93s; }, [wall] { return system_clock::time_point(wall); }});
    MACOS_VERSION.set("14.5");
    if (with_handle) {
      platform::shell::AppBuilder builder;
      builder.identity.version = "0.9.42";
      static platform::shell::FakeShell* shell = new platform::shell::FakeShell(std::move(builder));
      APP_HANDLE.set(shell);
    }
    install_crash_report();
  }

  fs::path root_, data_, crash_;
};

TEST_F(CrashReportDeath, AWorkerFailureEndsItsThreadAndLeavesOneFileEach) {
  const auto where = std::source_location::current();
  EXPECT_EXIT(
      {
        prepare_child(true, data_);
        spawn_thread({.name = "thread-sorvane-meta-file-watcher"}, [&] {
          fatal("meta.json lock poisoned\nsecond line", where);
        }).join();
        // Two failures in the same second: the second file gets "_2".
        spawn_thread({}, [] { throw 42; }).join();
        std::fflush(nullptr);
        ::_exit(0);  // the process went on after both threads ended
      },
      ::testing::ExitedWithCode(0),
      "VANTREL CRASH REPORT.*\\[vantrel\\]: crash log written to [^\n]*/crash/2025-01-31_14-03-07\\.log\n"
      ".*\\[vantrel\\]: crash log written to [^\n]*/crash/2025-01-31_14-03-07_2\\.log\n");

  expect_report(crash_ / "2025-01-31_14-03-07.log",
                expected_head("0.9.42", "14.5", "0:00:01:33", "thread-sorvane-meta-file-watcher", location_of(where),
                              "meta.json lock poisoned\nsecond line"));
  expect_report(crash_ / "2025-01-31_14-03-07_2.log",
                expected_head("0.9.42", "14.5", "0:00:01:33", "unnamed", "unknown location", "unknown panic payload"));
}

TEST_F(CrashReportDeath, AFailureOnTheMainThreadEndsTheProgram) {
  const auto where = std::source_location::current();
  EXPECT_EXIT(
      {
        prepare_child(true, data_);
        fatal("APP_SETTINGS not initialized", where);
      },
      ::testing::ExitedWithCode(101), "ERROR:\nAPP_SETTINGS not initialized\n.*crash log written to ");
  expect_report(crash_ / "2025-01-31_14-03-07.log", expected_head("0.9.42", "14.5", "0:00:01:33", "unnamed",
                                                                  location_of(where), "APP_SETTINGS not initialized"));
}

TEST_F(CrashReportDeath, AnUncaughtExceptionReachesTheReport) {
  EXPECT_EXIT(
      {
        prepare_child(true, data_);
        // A thread of its own, with nothing to catch what its body throws.
        std::thread([] { throw std::runtime_error("segment list corrupt"); }).join();
      },
      ::testing::ExitedWithCode(101), "ERROR:\nsegment list corrupt\n.*crash log written to ");
  expect_report(crash_ / "2025-01-31_14-03-07.log",
                expected_head("0.9.42", "14.5", "0:00:01:33", "unnamed", "unknown location", "segment list corrupt"));
}

// The engine knows nothing of the report: its stop and its thread's name
// arrive through the handler and namer the report installs.
TEST_F(CrashReportDeath, AnEngineStopOnAnEngineThreadEndsTheProgramWithAReport) {
  EXPECT_EXIT(
      {
        prepare_child(true, data_);
        std::thread([] {
          // What the engine does when it names one of its threads.
          if (sorvane::ThreadNamer namer = sorvane::thread_namer()) namer("thread-sorvane-meta-file-watcher");
          const std::string segments;
          SORVANE_ASSERT(!segments.empty());
        }).join();
        ::_exit(0);  // not reached: an engine stop ends the process on any thread
      },
      ::testing::ExitedWithCode(101), "ERROR:\nassertion failed: !segments.empty\\(\\)\n.*crash log written to ");
  expect_report(crash_ / "2025-01-31_14-03-07.log",
                expected_head("0.9.42", "14.5", "0:00:01:33", "thread-sorvane-meta-file-watcher", "unknown location",
                              "assertion failed: !segments.empty()"));
}

TEST_F(CrashReportDeath, WithoutTheApplicationHandleOnlyStandardError) {
  EXPECT_EXIT(
      {
        prepare_child(false, data_);
        fatal("APP_HANDLE not initialized");
      },
      ::testing::ExitedWithCode(101),
      "^=+\nVANTREL CRASH REPORT\n=+\n\nVantrel version:  unknown\n.*ERROR:\nAPP_HANDLE not initialized\n.*"
      "\n\n\\[vantrel\\]: cannot write crash log - no crash directory\n$");
  EXPECT_FALSE(fs::exists(crash_));
}

TEST_F(CrashReportDeath, ACrashFolderThatCannotBeMadeIsReported) {
  std::ofstream(root_ / "blocker") << "a file";
  EXPECT_EXIT(
      {
        prepare_child(true, root_ / "blocker" / "com.vantrel.macos");
        fatal("x");
      },
      ::testing::ExitedWithCode(101), "\\[vantrel\\]: failed to create crash directory: Not a directory\n$");
}

}  // namespace
}  // namespace runtime
