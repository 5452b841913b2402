#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The helpers outlive each call: calls in a row, nested calls and calls
// from several threads at once each run every task exactly once.
TEST(RunParallel, EveryTaskRunsOnceInCallsInARowNestedAndSideBySide) {
  constexpr std::size_t kOuter = 24;
  constexpr std::size_t kInner = 50;
  auto nested = [&](std::vector<std::atomic<int>>& runs) {
    run_parallel(
        kOuter,
        [&](std::size_t i) {
          run_parallel(
              kInner, [&](std::size_t j) { ++runs[i * kInner + j]; }, "inner");
        },
        "outer");
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<int>> first(kOuter * kInner);
    std::vector<std::atomic<int>> second(kOuter * kInner);
    std::thread other([&] { nested(second); });
    nested(first);
    other.join();
    for (std::size_t k = 0; k < first.size(); ++k) {
      ASSERT_EQ(first[k].load(), 1) << k;
      ASSERT_EQ(second[k].load(), 1) << k;
    }
  }
}

}  // namespace
}  // namespace platform
