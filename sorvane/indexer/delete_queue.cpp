/*
 * Carries deletes from the pushing writer to the cursors. push appends to the pending list, and a
 * cursor that runs out of its block asks that block for a successor, which is what turns pending
 * deletes into a new block. The newest block owns the queue while the queue refers back weakly, so
 * the two form no ownership cycle.
 */
#include "sorvane/indexer/delete_queue.h"

#include <mutex>

namespace sorvane {

DeleteBlock::~DeleteBlock() {
  // Detaching each successor before it dies leaves its own destructor nothing to follow; the loop
  // stops at a block someone else still holds.
  std::shared_ptr<DeleteBlock> next = std::move(next_);
  while (next && next.use_count() == 1) next = std::move(next->next_);
}

std::shared_ptr<DeleteBlock> DeleteBlock::next() {
  {
    std::shared_lock lock(link_mutex_);
    if (next_) return next_;
  }
  std::unique_lock lock(link_mutex_);
  if (next_) return next_;  // another cursor closed the link meanwhile
  std::shared_ptr<DeleteBlock> made = queue_->flush();
  if (made) {
    next_ = made;
    queue_.reset();
  }
  return made;
}

bool DeleteQueueCursor::current_block_ready() {
  if (position_ < block_->operations().size()) return true;
  std::shared_ptr<DeleteBlock> next = block_->next();
  if (!next) return false;
  // A block reached through a link is never empty.
  block_ = std::move(next);
  position_ = 0;
  return true;
}

void DeleteQueueCursor::skip_to(uint64_t opstamp) {
  while (current_block_ready() && current().opstamp < opstamp) advance();
}

void DeleteQueue::push(QueuedDelete op) {
  std::unique_lock lock(mutex_);
  pending_.push_back(std::move(op));
}

DeleteQueueCursor DeleteQueue::cursor() {
  {
    std::shared_lock lock(mutex_);
    if (auto last = last_block_.lock()) {
      const size_t end = last->operations().size();
      return DeleteQueueCursor(std::move(last), end);
    }
  }
  std::unique_lock lock(mutex_);
  // Checked again because another caller may have made a block between the two locks.
  if (auto last = last_block_.lock()) {
    const size_t end = last->operations().size();
    return DeleteQueueCursor(std::move(last), end);
  }
  // With no live block, an empty one gives the cursor a place to stand; pending deletes then
  // arrive through its link.
  auto block = std::make_shared<DeleteBlock>(std::vector<QueuedDelete>{}, shared_from_this());
  last_block_ = block;
  return DeleteQueueCursor(std::move(block), 0);
}

std::shared_ptr<DeleteBlock> DeleteQueue::flush() {
  std::unique_lock lock(mutex_);
  if (pending_.empty()) return nullptr;
  std::vector<QueuedDelete> ops;
  ops.swap(pending_);
  auto block = std::make_shared<DeleteBlock>(std::move(ops), shared_from_this());
  last_block_ = block;
  return block;
}

}  // namespace sorvane
