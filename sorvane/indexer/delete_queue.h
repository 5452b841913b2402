#pragma once
// DeleteQueue: the deletes an index writer has stamped and not yet applied
// everywhere, read by many independent cursors.
//
// A delete names documents by a query and removes only documents stamped
// before it. The writer pushes each one (under its stamping lock, so the
// queue's order is opstamp order). Pushed deletes wait in a pending list;
// the first cursor that reaches the end of the newest block moves the whole
// pending list into a new immutable DeleteBlock and links it after that
// block. Blocks form a singly linked chain that cursors walk forward:
//
//   queue: pending [d7 d8]   last block (weak) ---------------+
//                                                             v
//   [d1 d2 d3] --closed--> [d4] --closed--> [d5 d6] --open--> queue
//        ^ cursor A (pos 2)                     ^ cursor B (pos 2)
//
// Each cursor holds its block, so blocks every cursor has passed are freed.
// A block's link is open (the next block will come from the queue) or
// closed (it names the next block); it is closed at most once, under the
// block's own lock, by the one cursor that flushes the queue.
//
// Lock order: a block's link lock, then the queue's lock. Operations are
// read without locks (a block never changes once made).

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "sorvane/query/weight.h"

namespace sorvane {

struct QueuedDelete {
  uint64_t opstamp = 0;
  // Built with scoring off; shared by every segment the delete visits.
  std::shared_ptr<const Weight> weight;
};

class DeleteQueue;

class DeleteBlock {
 public:
  DeleteBlock(std::vector<QueuedDelete> operations, std::shared_ptr<DeleteQueue> queue)
      : operations_(std::move(operations)), queue_(std::move(queue)) {}
  DeleteBlock(const DeleteBlock&) = delete;
  DeleteBlock& operator=(const DeleteBlock&) = delete;
  // Frees a long chain of blocks nobody else holds without recursing.
  ~DeleteBlock();

  const std::vector<QueuedDelete>& operations() const { return operations_; }
  // The next block, or null while the link is open and the queue has
  // nothing pending.
  std::shared_ptr<DeleteBlock> next();

 private:
  const std::vector<QueuedDelete> operations_;
  std::shared_mutex link_mutex_;
  std::shared_ptr<DeleteQueue> queue_;  // open link (null once closed)
  std::shared_ptr<DeleteBlock> next_;   // closed link
};

// A position in the queue: the next unread delete. Copies share the block
// and then move on independently. One thread uses a cursor at a time.
class DeleteQueueCursor {
 public:
  DeleteQueueCursor(std::shared_ptr<DeleteBlock> block, size_t position)
      : block_(std::move(block)), position_(position) {}

  // Stands the cursor on an unread delete, following (and if need be
  // making) the next block; false at the end of the queue, where the cursor
  // stays for later calls.
  bool current_block_ready();
  // Only after current_block_ready answered true.
  const QueuedDelete& current() const { return block_->operations()[position_]; }
  void advance() { ++position_; }
  // Moves over every delete stamped before `opstamp`.
  void skip_to(uint64_t opstamp);

 private:
  std::shared_ptr<DeleteBlock> block_;
  size_t position_;
};

class DeleteQueue : public std::enable_shared_from_this<DeleteQueue> {
 public:
  static std::shared_ptr<DeleteQueue> create() { return std::shared_ptr<DeleteQueue>(new DeleteQueue()); }

  void push(QueuedDelete op);
  // A cursor that sees every delete still pending and every later one, and
  // none already moved into a block.
  DeleteQueueCursor cursor();

 private:
  friend class DeleteBlock;
  DeleteQueue() = default;
  // Moves the pending deletes into a new last block (null when none).
  std::shared_ptr<DeleteBlock> flush();

  std::shared_mutex mutex_;
  std::vector<QueuedDelete> pending_;
  std::weak_ptr<DeleteBlock> last_block_;
};

}  // namespace sorvane
