/*
 * Checks what is left behind by a failing thread body, by fatal() on the main thread and by a
 * thread that cannot start. Reports swaps in both process-wide hooks for its lifetime and collects
 * the fatal reports; its exit hook throws, so a stop of the program comes back to the test as
 * ExitCalled.
 */
#include "runtime/thread_start.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/fatal.h"
#include "platform/program_stop.h"
#include "platform/thread_name.h"

namespace runtime {
namespace {

// Collects the fatal reports while alive; a stop of the program leaves by
// throwing ExitCalled instead of ending the test.
struct ExitCalled {};
class Reports {
 public:
  Reports() {
    fatal_ = platform::set_fatal_hook([this](const platform::FatalError& e) {
      std::lock_guard lock(mutex_);
      list_.push_back(e);
    });
    exit_ = platform::set_exit_hook([](int) { throw ExitCalled{}; });
  }
  ~Reports() {
    platform::set_fatal_hook(fatal_);
    platform::set_exit_hook(exit_);
  }
  // Returns a copy made under the lock, as reports can arrive from other threads.
  std::vector<platform::FatalError> list() {
    std::lock_guard lock(mutex_);
    return list_;
  }

 private:
  std::mutex mutex_;
  std::vector<platform::FatalError> list_;
  platform::FatalHook fatal_;
  platform::ExitHook exit_;
};

// Builds file:line:column, the form fatal() gives a report's location, such as a.cpp:12:5.
std::string location_text(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

TEST(ThreadStart, AFailingBodyEndsItsThreadWithOneReport) {
  const auto where = std::source_location::current();
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string message, location;
  };
  // One case for each way to fail: fatal() brings its own location, a std::exception has text but
  // no location, and a thrown int has neither. The second name has 26 characters, more than the 15
  // bytes the OS keeps, so it also shows that reports carry the whole name.
  const Case cases[] = {
      {"merge_thread_0", [&] { fatal("segment missing", where); }, "segment missing", location_text(where)},
      {"docstore-compressor-thread", [] { throw std::runtime_error("disk full"); }, "disk full", "unknown location"},
      {"", [] { throw 7; }, "unknown panic payload", "unknown location"},
  };
  for (const auto& c : cases) {
    Reports reports;
    bool went_on = false;
    std::string name_seen;
    // The join orders the body's writes to went_on and name_seen before the reads below.
    spawn_thread({.name = c.name}, [&] {
      name_seen = platform::thread_name().value_or("unnamed");
      c.fail();
      went_on = true;
    }).join();
    EXPECT_FALSE(went_on) << c.name;
    auto list = reports.list();
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].message, c.message);
    EXPECT_EQ(list[0].location, c.location);
    EXPECT_EQ(list[0].thread, c.name.empty() ? "unnamed" : c.name);
    EXPECT_EQ(name_seen, list[0].thread);
  }
}

TEST(ThreadStart, OnTheMainThreadFatalStopsTheProgram) {
  // On any other thread fatal() throws ThreadStop instead of stopping the program, so the
  // expectation below holds only here.
  ASSERT_TRUE(on_main_thread());
  Reports reports;
  const auto where = std::source_location::current();
  EXPECT_THROW(fatal("APP_HANDLE not initialized", where), ExitCalled);
  auto list = reports.list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].message, "APP_HANDLE not initialized");
  EXPECT_EQ(list[0].location, location_text(where));
}

TEST(ThreadStart, AThreadThatCannotStartIsFatal) {
  Reports reports;
  // No system can give a thread a stack of half the address space.
  EXPECT_THROW(spawn_thread({.name = "huge", .stack_size = SIZE_MAX / 2}, [] {}), ExitCalled);
  auto list = reports.list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].message.starts_with("failed to spawn thread: ")) << list[0].message;
}

}  // namespace
}  // namespace runtime
