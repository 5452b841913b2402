#pragma once
// The batch writer of the parallel drive walks: walker threads send File and
// dir documents into a bounded channel, and one writer thread takes them
// out and adds them to the item index in batches, each batch added and
// committed under one hold of INDEX_WRITER's lock.
//
// The deep pass writes batches of 10,000, the top-level pass batches of
// 1,000. A batch whose lock is not had within 5 seconds stays whole and is
// tried again with the next document; the last batch, after the channel is
// closed, waits for the lock as long as it takes, so no document is lost to
// a busy writer.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/items.h"
#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

inline constexpr std::chrono::milliseconds kBatchLockWait{5'000};
inline constexpr const char* kBatchLockTimeout = "Could not acquire index writer lock";

// Adds the batch's documents and commits, holding INDEX_WRITER's lock
// throughout, then reloads the reader. Each document first deletes every
// indexed document with its path, so indexing a drive again replaces what
// it had rather than doubling it. The lock is taken at once when free,
// else waited for at most `lock_wait` (none: without a limit); when it is
// not had the batch is kept and the failure is kBatchLockTimeout. Once the
// lock is had the batch is emptied: a refused add prints "Error adding
// document: <error>" and the next follows; a failed commit is "Commit
// failed: <error>". Fails with "INDEX_WRITER not initialized" when unset.
sorvane::Result<void> add_documents_and_commit(std::vector<sorvane::DefaultDocument>& batch,
                                               items::ItemIndexCells& cells,
                                               std::optional<std::chrono::milliseconds> lock_wait = kBatchLockWait);

// The receiving end of the walkers' channel: the next document, nothing
// once every sender is gone and the channel is drained.
using ReceiveDocument = std::function<std::optional<sorvane::DefaultDocument>()>;

struct BatchWriterOptions {
  std::size_t batch = 10'000;
  // The failure lines: "<batch_error><text>" and "<final_error><text>".
  std::string_view batch_error = "Error flushing deep batch: ";
  std::string_view final_error = "Error flushing final deep batch: ";
  std::chrono::milliseconds lock_wait = kBatchLockWait;
};

inline constexpr BatchWriterOptions kTopLevelBatchOptions{.batch = 1'000,
                                                          .batch_error = "Error flushing top-level batch: ",
                                                          .final_error = "Error flushing final top-level batch: "};

// Receives until the channel is closed, writing a batch whenever it holds
// `options.batch` documents or more; then writes what is left. The number
// of documents received.
std::size_t batch_writer_loop(const ReceiveDocument& receive, items::ItemIndexCells& cells,
                              const BatchWriterOptions& options);

// The two passes over the program's index.
std::size_t index_batch_writer_loop(const ReceiveDocument& receive);
std::size_t top_level_batch_writer_loop(const ReceiveDocument& receive);

}  // namespace files
