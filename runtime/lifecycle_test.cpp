/*
 * Exercises Lifecycle through its public calls: order within a phase, refusal after the run, and
 * survival of a throwing step. Steps leave their traces in local variables captured by reference,
 * which works because run executes them on the calling thread before it returns.
 */
#include "runtime/lifecycle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/program_stop.h"

namespace runtime {
namespace {

TEST(Lifecycle, PhasesRunTheirStepsInOrderOnce) {
  Lifecycle lifecycle;
  std::vector<std::string> ran;
  // The name is captured by value because the returned closure outlives the parameter.
  auto step = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  ASSERT_TRUE(lifecycle.add(Phase::AfterSetup, "calculator worker", step("calculator worker")));
  // Added between two AfterSetup steps, to show that each phase keeps its own list.
  ASSERT_TRUE(lifecycle.add(Phase::BeforeQuit, "flush", step("flush")));
  ASSERT_TRUE(lifecycle.add(Phase::AfterSetup, "realm maps", step("realm maps")));
  EXPECT_EQ(lifecycle.steps(Phase::AfterSetup), (std::vector<std::string>{"calculator worker", "realm maps"}));

  lifecycle.run(Phase::AfterSetup);
  EXPECT_EQ(ran, (std::vector<std::string>{"calculator worker", "realm maps"}));
  // A phase that has run refuses new steps and runs nothing a second time.
  EXPECT_FALSE(lifecycle.add(Phase::AfterSetup, "late", step("late")));
  lifecycle.run(Phase::AfterSetup);
  EXPECT_EQ(ran.size(), 2u);

  lifecycle.run(Phase::BeforeQuit);
  EXPECT_EQ(ran.back(), "flush");
}

TEST(Lifecycle, AFailingStepIsReportedAndTheNextRuns) {
  std::vector<std::string> reports;
  // The hook captures the local `reports` by reference, so the previous hook has to be back in
  // place before this test returns.
  auto previous = platform::set_fatal_hook([&](const platform::FatalError& e) { reports.push_back(e.message); });
  Lifecycle lifecycle;
  bool next_ran = false;
  lifecycle.add(Phase::Ready, "broken", [] { throw std::runtime_error("no worker"); });
  lifecycle.add(Phase::Ready, "next", [&] { next_ran = true; });
  lifecycle.run(Phase::Ready);
  platform::set_fatal_hook(previous);
  EXPECT_TRUE(next_ran);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("no worker"), std::string::npos) << reports[0];
}

}  // namespace
}  // namespace runtime
