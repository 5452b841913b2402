#include "sorvane/core/future_result.h"

#include <gtest/gtest.h>

#include <thread>

namespace sorvane {
namespace {

TEST(FutureResult, DeliversTheSentValueAcrossThreads) {
  auto [sender, future] = FutureResult<int>::create("lost");
  std::thread t([s = std::move(sender)]() mutable { s.send(42); });
  auto r = std::move(future).wait();
  t.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
}

TEST(FutureResult, DroppedSenderGivesTheFailureText) {
  auto [sender, future] = FutureResult<void>::create("One of the callback panicked.");
  std::thread t([s = std::move(sender)]() mutable {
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
  sender.send(err(EngineError::internal_error("x")));
  auto sent_error = std::move(future).wait();
  ASSERT_FALSE(sent_error);
  EXPECT_EQ(sent_error.error().kind(), EngineError::Kind::InternalError);

  auto early = FutureResult<int>::failed(EngineError::system_error("Segment updater killed")).wait();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().display(), "System error.'Segment updater killed'");
}

}  // namespace
}  // namespace sorvane
