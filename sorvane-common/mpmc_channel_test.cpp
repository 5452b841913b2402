#include "sorvane-common/mpmc_channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace sorvane {
namespace {

// A run comes off in order, no longer than asked, appended after what the
// caller holds; a drained channel whose senders are gone answers 0.
TEST(MpmcChannel, RecvUpToTakesARunInOrderAndEndsWhenClosedAndDrained) {
  auto [sender, receiver] = MpmcChannel<int>::make(10);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(sender.send(i));
  std::deque<int> out = {0};
  EXPECT_EQ(receiver.recv_up_to(out, 3), 3u);
  EXPECT_EQ(out, (std::deque<int>{0, 1, 2, 3}));
  EXPECT_EQ(receiver.recv(), 4);
  sender.close();
  EXPECT_EQ(receiver.recv_up_to(out, 3), 1u);  // what was queued before the close
  EXPECT_EQ(out.back(), 5);
  EXPECT_EQ(receiver.recv_up_to(out, 3), 0u);
  EXPECT_EQ(out.size(), 5u);
}

// It blocks while the queue is empty, and a run that empties a full
// channel wakes the sender waiting for room.
TEST(MpmcChannel, RecvUpToWaitsForAMessageAndWakesABlockedSender) {
  auto [sender, receiver] = MpmcChannel<int>::make(2);
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  std::thread producer([s = sender]() mutable { EXPECT_TRUE(s.send(3)); });  // blocks: the channel is full
  std::deque<int> out;
  EXPECT_EQ(receiver.recv_up_to(out, 8), 2u);
  producer.join();
  EXPECT_EQ(receiver.recv_up_to(out, 8), 1u);
  EXPECT_EQ(out, (std::deque<int>{1, 2, 3}));
  std::thread late([s = sender]() mutable { EXPECT_TRUE(s.send(4)); });
  EXPECT_EQ(receiver.recv_up_to(out, 8), 1u);  // waits for the late message
  late.join();
  EXPECT_EQ(out.back(), 4);
}

}  // namespace
}  // namespace sorvane
