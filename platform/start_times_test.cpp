#include "platform/start_times.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

TEST(StartTimes, StepsNestInTheirOrderAndTheLineIsTakenOnce) {
  set_start_times_on(true);
  record_start_step("before main", 12.34);
  {
    StartStep setup("setup");
    { StartStep inner("install files"); }
    // Another thread's step is not inside this thread's.
    std::thread([] { StartStep apart("apart"); }).join();
    { StartStep inner("install search"); }
  }
  // A step that has not ended by the line is left out of it.
  auto running = std::make_unique<StartStep>("still running");
  const auto line = take_start_times_line();
  running.reset();
  ASSERT_EQ(line.rfind(kStartTimesPrefix, 0), 0u) << line;
  std::vector<std::string> names;
  for (std::size_t at = std::string_view(kStartTimesPrefix).size(); at < line.size();) {
    auto end = line.find("; ", at);
    if (end == std::string::npos) end = line.size();
    const auto step = line.substr(at, end - at);
    names.push_back(step.substr(0, step.find('=')));
    if (names.back() == "before main") {
      EXPECT_EQ(step, "before main=12.3") << line;  // one decimal
    }
    at = end + 2;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"before main", "setup", "setup/install files", "apart",
                                             "setup/install search", "to ready"}))
      << line;
  // The start is over: nothing more is kept or printed.
  { StartStep later("later"); }
  EXPECT_EQ(take_start_times_line(), "");
}

TEST(StartTimes, TheVariableSwitchesTheTimingOn) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases) {
    ScopedEnv env(kStartTimesVariable, c.value);
    configure_start_times();
    { StartStep step("step"); }
    EXPECT_EQ(take_start_times_line().empty(), !c.on) << (c.value ? c.value : "unset");
  }
  set_start_times_on(false);
}

TEST(StartTimes, TheProcessWasCreatedBeforeNow) {
  const auto first = ms_since_process_creation();
  ASSERT_TRUE(first.has_value());
  // The kernel's start time has the resolution of a clock tick.
  EXPECT_GT(*first, -20.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(*ms_since_process_creation(), *first + 29.0);
}

}  // namespace
}  // namespace platform
