/*
 * Checks the one-shot hand-over from FutureSender to FutureResult, by blocking wait and by poll.
 * The wait cases with a thread send or drop the sender there, while the poll cases stay on one
 * thread, so a waker's effect can be checked right after the step that triggers it.
 */
#include "sorvane/core/future_result.h"

#include <gtest/gtest.h>

#include <thread>

namespace sorvane {
namespace {

TEST(FutureResult, DeliversTheSentValueAcrossThreads) {
  auto [sender, future] = FutureResult<int>::create("lost");
  // The lambda owns the sender and is mutable because send changes it. It doesn't matter whether
  // the answer comes before or after wait starts: the state keeps it.
  std::thread t([s = std::move(sender)]() mutable { s.send(42); });
  auto r = std::move(future).wait();
  t.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
}

TEST(FutureResult, DroppedSenderGivesTheFailureText) {
  auto [sender, future] = FutureResult<void>::create("One of the callback panicked.");
  std::thread t([s = std::move(sender)]() mutable {
    // The exception is caught here because one that leaves a thread's function ends the process.
    // The sender goes with the closure, without a result, so wait falls back to the text given at
    // creation.
    try {
      throw std::runtime_error("callback failed");  // the sender dies unsent
    } catch (...) {
    }
  });
  auto r = std::move(future).wait();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "System error.'One of the callback panicked.'");
}

TEST(FutureResult, ErrorsAndEarlyFailuresPassThrough) {
  auto [sender, future] = FutureResult<int>::create("lost");
  // A sent error is an answer like any other, so its kind must survive and "lost" must not appear.
  sender.send(err(EngineError::internal_error("x")));
  auto sent_error = std::move(future).wait();
  ASSERT_FALSE(sent_error);
  EXPECT_EQ(sent_error.error().kind(), EngineError::Kind::InternalError);

  // This future has no shared state, so wait has to return the stored error before it touches the
  // lock.
  auto early = FutureResult<int>::failed(EngineError::system_error("Segment updater killed")).wait();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().display(), "System error.'Segment updater killed'");
}

TEST(FutureResultPoll, PendingKeepsTheWakerUntilTheAnswerComes) {
  auto [sender, future] = FutureResult<int>::create("lost");
  int wakes = 0;
  EXPECT_FALSE(future.poll([&] { ++wakes; }).has_value());
  EXPECT_FALSE(future.poll([&] { wakes += 10; }).has_value());  // the latest waker replaces the first
  EXPECT_EQ(wakes, 0);
  sender.send(7);
  // Exactly 10, not 11: the replaced waker would have added 1. send calls the waker before it
  // returns, so no waiting is needed.
  EXPECT_EQ(wakes, 10);
  auto answer = future.poll([] {});
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(*answer);
  EXPECT_EQ(**answer, 7);
}

TEST(FutureResultPoll, AnswersTheStoredErrorOrTheFailureText) {
  auto early = FutureResult<int>::failed(EngineError::system_error("Segment updater killed"));
  auto a = early.poll([] {});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->error().display(), "System error.'Segment updater killed'");

  auto [sender, future] =
      FutureResult<void>::create("A segment_updater future did not succeed. This should never happen.");
  bool woken = false;
  EXPECT_FALSE(future.poll([&] { woken = true; }).has_value());
  { auto gone = std::move(sender); }  // dropped without an answer
  // The waker ran as gone was destroyed. The moved-from sender holds no state, so its own
  // destructor later does nothing.
  EXPECT_TRUE(woken);
  auto b = future.poll([] {});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->error().display(), "System error.'A segment_updater future did not succeed. This should never happen.'");
}

TEST(FutureResultPollDeathTest, PollingAfterTheAnswerWasTakenStops) {
  auto [sender, future] = FutureResult<int>::create("lost");
  sender.send(1);
  ASSERT_TRUE(future.poll([] {}).has_value());
  // gtest runs this statement in a child process, so the stop doesn't end the test run.
  EXPECT_DEATH(future.poll([] {}), "polled after its answer was taken");
}

}  // namespace
}  // namespace sorvane
