/*
 * Checks which deletes a cursor sees, depending on when it was taken and who flushed the queue,
 * and that block chains survive concurrent reading and are freed safely when long. Opstamps stand
 * in for whole deletes, since the queue orders and hands them out without looking at their
 * queries. Draining a cursor is itself what moves pending deletes into blocks.
 */
#include "sorvane/indexer/delete_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sorvane {
namespace {

// The null weight is fine because neither the queue nor its cursors dereference it.
QueuedDelete op(uint64_t opstamp) { return QueuedDelete{opstamp, nullptr}; }

// Reads every delete the cursor can reach now.
std::vector<uint64_t> drain(DeleteQueueCursor& cursor) {
  std::vector<uint64_t> seen;
  while (cursor.current_block_ready()) {
    seen.push_back(cursor.current().opstamp);
    cursor.advance();
  }
  return seen;
}

TEST(DeleteQueue, CursorsSeePendingDeletesUntilAnotherCursorFlushesThem) {
  auto queue = DeleteQueue::create();
  DeleteQueueCursor first = queue->cursor();
  queue->push(op(1));
  queue->push(op(2));
  DeleteQueueCursor before_flush = queue->cursor();  // 1 and 2 are still pending
  EXPECT_EQ(drain(first), (std::vector<uint64_t>{1, 2}));
  DeleteQueueCursor after_flush = queue->cursor();  // 1 and 2 now sit in a block
  queue->push(op(3));
  // This cursor still stands on the empty starting block, so it follows the link to the block of 1
  // and 2, then flushes 3 itself.
  EXPECT_EQ(drain(before_flush), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(drain(after_flush), (std::vector<uint64_t>{3}));
  EXPECT_EQ(drain(first), (std::vector<uint64_t>{3}));
}

TEST(DeleteQueue, AnExhaustedCursorStaysAndFindsLaterPushes) {
  auto queue = DeleteQueue::create();
  DeleteQueueCursor cursor = queue->cursor();
  EXPECT_FALSE(cursor.current_block_ready());
  queue->push(op(4));
  DeleteQueueCursor copy = cursor;  // copies share the block, then move on their own
  EXPECT_EQ(drain(cursor), (std::vector<uint64_t>{4}));
  EXPECT_FALSE(cursor.current_block_ready());
  queue->push(op(5));
  queue->push(op(6));
  // Flushes 5 and 6 into one block, passes 5 and stops on 6, because the bound itself is not
  // skipped.
  cursor.skip_to(6);
  ASSERT_TRUE(cursor.current_block_ready());
  EXPECT_EQ(cursor.current().opstamp, 6u);
  EXPECT_EQ(drain(copy), (std::vector<uint64_t>{4, 5, 6}));
}

TEST(DeleteQueue, ConcurrentReadersEachSeeEveryDeleteInPushOrder) {
  auto queue = DeleteQueue::create();
  constexpr uint64_t kDeletes = 5000;
  std::vector<DeleteQueueCursor> cursors;
  // Taken before the first push, so all four start ahead of delete 0.
  for (int i = 0; i < 4; ++i) cursors.push_back(queue->cursor());
  std::vector<std::vector<uint64_t>> seen(cursors.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < cursors.size(); ++i) {
    // Each thread touches just its own cursor and its own list; the queue and the blocks are what
    // they share.
    readers.emplace_back([&, i] {
      while (seen[i].size() < kDeletes) {
        if (!cursors[i].current_block_ready()) {
          // False means the end for now, not for good, so the reader tries again.
          std::this_thread::yield();
          continue;
        }
        seen[i].push_back(cursors[i].current().opstamp);
        cursors[i].advance();
      }
    });
  }
  for (uint64_t s = 0; s < kDeletes; ++s) queue->push(op(s));
  for (auto& t : readers) t.join();
  std::vector<uint64_t> expected(kDeletes);
  for (uint64_t s = 0; s < kDeletes; ++s) expected[s] = s;
  for (const auto& s : seen) EXPECT_EQ(s, expected);
}

TEST(DeleteQueue, ALongChainOfPassedBlocksIsFreedWithoutRecursion) {
  auto queue = DeleteQueue::create();
  DeleteQueueCursor laggard = queue->cursor();
  DeleteQueueCursor reader = queue->cursor();
  for (uint64_t s = 0; s < 200000; ++s) {
    queue->push(op(s));
    ASSERT_TRUE(reader.current_block_ready());  // one block per delete
    reader.advance();
  }
  // The old position held the empty first block and, through its links, 200000 more. Freeing them
  // one inside another could exhaust the stack, so reaching the next line is the test.
  laggard = queue->cursor();  // lets go of the head of the chain
  SUCCEED();
}

}  // namespace
}  // namespace sorvane
