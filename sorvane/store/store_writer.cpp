/*
 * Gathers serialized documents into an open block, writes finished blocks to the output, and ends
 * the store with its skip index and footer. StoreWriter keeps the open block and its offsets,
 * while StoreBlockWriter owns the output, the doc numbering and the checkpoints. The inline and
 * threaded forms part in send_block and stack_store, which either call the block writer directly
 * or box a message for the compressor thread. Documents come through begin_document and
 * end_document in pairs, and finish comes last. The thread's result travels back through a shared
 * ThreadOutcome, which is read after the join.
 */
#include "sorvane/store/store_writer.h"

#include <limits>
#include <string>
#include <system_error>

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane/core/thread_name.h"

namespace sorvane {

namespace {

IoError other_error(const char* text) { return IoError(IoErrorKind::Other, text); }

}  // namespace

// ---- StoreBlockWriter ----

void StoreBlockWriter::register_checkpoint(const Checkpoint& checkpoint) {
  skip_index_.insert(checkpoint);
  // Doc ends are exclusive, so the end of this block is the first doc of the next.
  next_block_first_doc_ = checkpoint.doc_end;
}

IoResult<void> StoreBlockWriter::write_block(std::span<const uint8_t> block, uint32_t num_docs_in_block) {
  SORVANE_ASSERT(num_docs_in_block > 0);
  if (block.empty()) has_empty_blocks_ = true;
  intermediary_.assign(block.begin(), block.end());
  // The byte range is measured around the write, and a failed write registers no checkpoint. With
  // 7 documents and 200 bytes already written, a block of 3 documents and 50 bytes gets docs 7..10
  // and bytes 200..250.
  const uint64_t start = counter_.written_bytes();
  if (auto r = counter_.write_all(intermediary_); !r) return r;
  const uint64_t end = counter_.written_bytes();
  register_checkpoint(Checkpoint{next_block_first_doc_, next_block_first_doc_ + num_docs_in_block, start, end});
  return ok();
}

IoResult<void> StoreBlockWriter::stack(const StoreReader& reader) {
  const uint32_t doc_shift = next_block_first_doc_;
  const uint64_t byte_shift = counter_.written_bytes();
  const uint64_t area_len = reader.block_area().len();
  // Take and check every checkpoint first: they must tile the block area
  // from byte 0 and doc 0, or the stacked blocks would not follow ours.
  std::vector<Checkpoint> shifted;
  SkipLayerCursor cursor = reader.checkpoints();
  Checkpoint prev{};
  for (;;) {
    SORVANE_ASSIGN_OR_RETURN(auto next, cursor.next());
    if (!next) break;
    const Checkpoint& cp = *next;
    // The doc_end test subtracts the shift from the limit instead of adding it to doc_end, so the
    // check itself cannot wrap around 32 bits.
    if (!cp.follows(prev) || cp.byte_end > area_len || cp.doc_end > std::numeric_limits<uint32_t>::max() - doc_shift) {
      return err(skip_index_corrupted("the checkpoints of a stacked store do not tile its blocks"));
    }
    // After 10 documents and 500 bytes, docs 0..4 over bytes 0..120 become docs 10..14 over bytes
    // 500..620.
    shifted.push_back(Checkpoint{cp.doc_start + doc_shift, cp.doc_end + doc_shift, cp.byte_start + byte_shift,
                                 cp.byte_end + byte_shift});
    if (cp.byte_start == cp.byte_end) has_empty_blocks_ = true;
    prev = cp;
  }
  // The loop only bounds the ranges from above; this catches checkpoints that stop short, leaving
  // trailing bytes that belong to no document.
  if (prev.byte_end != area_len) {
    return err(skip_index_corrupted("the checkpoints of a stacked store do not tile its blocks"));
  }
  SORVANE_ASSIGN_OR_RETURN(auto area, reader.block_area().read_all());
  if (auto r = counter_.write_all(area.bytes()); !r) return r;
  for (const Checkpoint& cp : shifted) register_checkpoint(cp);
  return ok();
}

IoResult<void> StoreBlockWriter::close() {
  // Taken before the skip index is written, because the footer must point at its first byte.
  const uint64_t skip_index_offset = counter_.written_bytes();
  if (auto r = skip_index_.write_to(counter_); !r) return r;
  std::vector<uint8_t> footer;
  footer.reserve(kStoreFooterSize);
  write_u32(has_empty_blocks_ ? kStoreVersion : kStoreVersionWithoutEmptyBlocks, footer);
  write_u64(skip_index_offset, footer);
  footer.push_back(0);  // compressor id: none
  footer.resize(kStoreFooterSize, 0);
  if (auto r = counter_.write_all(footer); !r) return r;
  if (auto r = output_->flush(); !r) return r;
  return output_->finish();
}

// ---- StoreWriter ----

IoResult<StoreWriter> StoreWriter::create(std::unique_ptr<FinishingWriter> output, size_t target_block_size,
                                          bool dedicated_thread) {
  StoreWriter writer(target_block_size);
  auto block_writer = std::make_unique<StoreBlockWriter>(std::move(output));
  if (!dedicated_thread) {
    writer.inline_writer_ = std::move(block_writer);
    return writer;
  }
  writer.dedicated_ = true;
  auto [sender, receiver] = MpmcChannel<Message>::make(kStoreChannelCapacity);
  // Shared by both sides, so a detached thread can still store its result after the writer is
  // gone.
  writer.outcome_ = std::make_shared<ThreadOutcome>();
  try {
    writer.thread_ = std::thread(compressor_thread_main, std::move(block_writer), std::move(receiver), writer.outcome_);
  } catch (const std::system_error& e) {
    return err(IoError(IoErrorKind::Other, e.what()));
  }
  writer.sender_ = std::move(sender);
  return writer;
}

StoreWriter::~StoreWriter() {
  // Closing the channel ends the thread's receive loop. The detach is needed because destroying a
  // joinable std::thread terminates the process.
  sender_.close();
  if (thread_.joinable()) thread_.detach();
}

void StoreWriter::compressor_thread_main(std::unique_ptr<StoreBlockWriter> writer,
                                         MpmcChannel<Message>::Receiver receiver,
                                         std::shared_ptr<ThreadOutcome> outcome) {
  try {
    set_current_thread_name(kStoreCompressorThreadName);
    while (auto message = receiver.recv()) {
      IoResult<void> r = ok();
      if (auto* block = std::get_if<CompressBlock>(message->get())) {
        r = writer->write_block(block->block, block->num_docs);
      } else {
        r = writer->stack(std::get<StackStore>(**message).reader);
      }
      if (!r) {
        // Makes the writer's next send fail. The outcome may be set after this, since the writer
        // joins the thread before reading it.
        receiver.close();
        outcome->result = std::move(r);
        return;
      }
    }
    outcome->result = writer->close();
  } catch (...) {
    // Left unset: the writer reports "Compressing thread panicked.".
  }
}

IoResult<void> StoreWriter::join_thread() {
  if (!thread_.joinable()) return err(other_error("Thread already joined."));
  // The join also orders the thread's write to the outcome before the read below, so no lock is
  // needed.
  thread_.join();
  if (!outcome_->result) return err(other_error("Compressing thread panicked."));
  return *outcome_->result;
}

IoResult<void> StoreWriter::compress_and_send(Message message) {
  if (!thread_.joinable()) return err(other_error("Thread already joined."));
  if (sender_.send(std::move(message))) return ok();
  // The thread has ended: its error, if it left one.
  auto r = join_thread();
  if (r) return err(other_error("Unidentified error."));
  return r;
}

IoResult<void> StoreWriter::append_document(std::span<const uint8_t> bytes) {
  begin_document().insert(open_block_.end(), bytes.begin(), bytes.end());
  return end_document();
}

std::vector<uint8_t>& StoreWriter::begin_document() {
  open_block_offsets_.push_back(static_cast<uint32_t>(open_block_.size()));
  return open_block_;
}

IoResult<void> StoreWriter::end_document() {
  const size_t start = open_block_offsets_.back();
  // Only the one-byte form counts as empty; a document of zero bytes is treated as an ordinary
  // one.
  const bool empty = open_block_.size() == start + 1 && open_block_.back() == kEmptyStoredDocument[0];
  // Also true when nothing is open (0 == 0), so a first document can start a run. After two empty
  // documents both counters are 2; an ordinary third one sends a block of 2 documents without
  // bytes, then becomes the only document of a new block, at offset 0 because the run kept no
  // bytes.
  if (open_empty_run_ == open_block_docs_) {
    if (empty) {
      // The run grows by one document and no byte.
      open_block_.resize(start);
      open_block_offsets_.pop_back();
      ++open_empty_run_;
      ++open_block_docs_;
      return ok();
    }
    if (open_empty_run_ > 0) {
      // The run ends before this document, which then opens a block alone.
      if (auto r = send_block({}, open_empty_run_); !r) return r;
      open_empty_run_ = 0;
      open_block_docs_ = 0;
    }
  }
  ++open_block_docs_;
  // With a target of 100 and documents of 40 bytes, two give 80 + 16 = 96 and stay open; a third
  // gives 120 + 24 = 144 and closes the block.
  if (open_block_.size() + 8 * open_block_offsets_.size() > target_block_size_) return send_current_block();
  return ok();
}

IoResult<void> StoreWriter::send_block(std::span<const uint8_t> block, uint32_t num_docs) {
  if (dedicated_) {
    // The message needs its own copy, as the open block is reused while the thread may still be
    // writing.
    return compress_and_send(std::make_unique<std::variant<CompressBlock, StackStore>>(
        CompressBlock{std::vector<uint8_t>(block.begin(), block.end()), num_docs}));
  }
  return inline_writer_->write_block(block, num_docs);
}

IoResult<void> StoreWriter::send_current_block() {
  // Counted by documents, not bytes: a block of empty documents is sent too.
  if (open_block_docs_ == 0) return ok();
  if (open_empty_run_ == open_block_docs_) {
    if (auto r = send_block({}, open_empty_run_); !r) return r;
    open_empty_run_ = 0;
    open_block_docs_ = 0;
    return ok();
  }
  const size_t docs_end = open_block_.size();
  // Documents of 3 and 5 bytes add offsets 0 and 3 and the count 2, so the block grows from 8 to
  // 20 bytes.
  for (uint32_t offset : open_block_offsets_) write_u32(offset, open_block_);
  write_u32(static_cast<uint32_t>(open_block_offsets_.size()), open_block_);
  IoResult<void> r = send_block(open_block_, open_block_docs_);
  if (!r) {
    // The block stays open as it was, without the offsets just appended.
    open_block_.resize(docs_end);
    return r;
  }
  open_block_.clear();
  open_block_offsets_.clear();
  open_block_docs_ = 0;
  return ok();
}

IoResult<void> StoreWriter::stack_store(const StoreReader& reader) {
  // The open block goes first, or its documents would be numbered after the stacked ones.
  if (auto r = send_current_block(); !r) return r;
  if (dedicated_)
    return compress_and_send(std::make_unique<std::variant<CompressBlock, StackStore>>(StackStore{reader}));
  return inline_writer_->stack(reader);
}

IoResult<void> StoreWriter::finish() {
  if (auto r = send_current_block(); !r) {
    sender_.close();
    if (thread_.joinable()) thread_.detach();
    return r;
  }
  if (!dedicated_) {
    // A second finish finds the inline writer gone and gets the same error as in the threaded
    // form.
    if (!inline_writer_) return err(other_error("Thread already joined."));
    auto r = inline_writer_->close();
    inline_writer_.reset();
    return r;
  }
  // Must precede the join: the thread closes the file and ends only once its channel is closed.
  sender_.close();
  return join_thread();
}

}  // namespace sorvane
