#include "files/batch_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_index_test_support.h"

namespace files {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Holds INDEX_WRITER's lock on a thread of its own until released.
class WriterHolder {
 public:
  explicit WriterHolder(items::IndexWriterCell& cell) {
    std::promise<void> held;
    auto taken = held.get_future();
    thread_ = std::thread([&cell, &held, released = release_.get_future()]() mutable {
      std::lock_guard lock(cell.lock);
      held.set_value();
      released.wait();
    });
    taken.wait();
  }
  ~WriterHolder() { release(); }
  void release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

class BatchWriterTest : public test_support::FileIndexTest {
 protected:
  sorvane::DefaultDocument doc(int i) {
    return items::test_support::item_doc(
        {{fields().kind, std::string("File")}, {fields().path, "/drive/f" + std::to_string(i)}});
  }
  std::size_t written() { return hits(fields().kind, "File"); }
};

TEST_F(BatchWriterTest, ABusyWriterKeepsTheBatchForTheNextDocumentAndTheLastBatchWaits) {
  std::optional<WriterHolder> holder;
  std::thread releaser;
  std::vector<std::size_t> seen;  // documents searchable when each is received
  int sent = 0;
  const ReceiveDocument receive = [&]() -> std::optional<sorvane::DefaultDocument> {
    seen.push_back(written());
    switch (++sent) {
      case 1: holder.emplace(*cells.index_writer()); return doc(1);
      case 2: return doc(2);                  // a full batch, but the lock is held: kept
      case 3: holder.reset(); return doc(3);  // the kept batch and this one, committed
      case 4: return doc(4);
      case 5:
        // The last batch waits for the lock however long it is held.
        holder.emplace(*cells.index_writer());
        releaser = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          holder->release();
        });
        return std::nullopt;
    }
    return std::nullopt;
  };
  ::testing::internal::CaptureStderr();
  const auto received =
      batch_writer_loop(receive, cells, BatchWriterOptions{.batch = 2, .lock_wait = std::chrono::milliseconds(50)});
  const auto err = ::testing::internal::GetCapturedStderr();
  releaser.join();
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(err, "Error flushing deep batch: Could not acquire index writer lock\n");
  // Each written batch was committed and is seen by the next receive.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 0, 0, 3, 3}));
  EXPECT_EQ(written(), 4u);
}

TEST_F(BatchWriterTest, AddAndCommitNeedsTheWriter) {
  items::ItemIndexCells empty;
  std::vector<sorvane::DefaultDocument> batch;
  batch.push_back(doc(1));
  auto result = add_documents_and_commit(batch, empty);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "INDEX_WRITER not initialized");
  EXPECT_EQ(batch.size(), 1u);

  EXPECT_TRUE(add_documents_and_commit(batch, cells));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(written(), 1u);
}

}  // namespace
}  // namespace files
