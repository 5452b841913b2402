#include "app/focus_refresh.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The panel becomes key at each of `at` (monotonic, from the clock's zero):
// the lines printed and the number of refreshes started.
struct Outcome {
  std::string lines;
  int refreshes = 0;
};
Outcome focus_at(const std::vector<std::chrono::milliseconds>& at,
                 std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(1'797'357'605s)) {
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);  // the lines are debug lines
  FocusDebounce debounce;
  Outcome outcome;
  std::ostringstream out;
  std::chrono::milliseconds now{0};
  FocusRefresh refresh;
  refresh.monotonic_now = [&] { return Steady::time_point(now); };
  refresh.wall_now = [&] { return wall; };
  refresh.spawn = [&](std::function<void()> task) { task(); };
  refresh.refresh_dynamic_items = [&] { ++outcome.refreshes; };
  refresh.out = &out;
  for (auto t : at) {
    now = t;
    on_launcher_focused(debounce, refresh);
  }
  outcome.lines = out.str();
  return outcome;
}

TEST(FocusRefresh, RefreshesAtMostOnceASecond) {
  const std::string focused = "Vantrel focused 2026-12-15 18:00:05\n";
  const std::string blocked = "<< BLOCKED >>\n";
  struct Case {
    std::vector<std::chrono::milliseconds> at;
    std::string lines;
    int refreshes;
  };
  const std::vector<Case> cases = {
      // The first focus refreshes even right at the clock's zero.
      {{0ms}, focused, 1},
      // Show, hide, show within a second.
      {{0ms, 600ms}, focused + blocked, 1},
      {{0ms, 999ms, 1000ms}, focused + blocked + focused, 2},
      // A blocked focus does not move the last refresh.
      {{5000ms, 5500ms, 6000ms, 6999ms}, focused + blocked + focused + blocked, 2},
  };
  for (const auto& c : cases) {
    const auto outcome = focus_at(c.at);
    EXPECT_EQ(outcome.lines, c.lines);
    EXPECT_EQ(outcome.refreshes, c.refreshes);
  }
}

TEST(FocusRefresh, AWallClockSetBackBlocksNothing) {
  // The wall clock jumps a day back between the two; the monotonic one
  // moves on by two seconds.
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);
  FocusDebounce debounce;
  std::ostringstream out;
  int refreshes = 0;
  auto mono = Steady::time_point(100s);
  auto wall = std::chrono::system_clock::time_point(1'797'357'605s);
  FocusRefresh refresh{[&] { return mono; }, [&] { return wall; }, [](std::function<void()> task) { task(); },
                       [&] { ++refreshes; }, &out};
  on_launcher_focused(debounce, refresh);
  mono += 2s;
  wall -= 24h;
  on_launcher_focused(debounce, refresh);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(out.str(), "Vantrel focused 2026-12-15 18:00:05\nVantrel focused 2026-12-14 18:00:05\n");
}

}  // namespace
}  // namespace app
