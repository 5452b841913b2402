#pragma once
// StoreWriter: writes one segment's document store (the ".store" file).
//
// Documents are gathered into an open block; a block closes after the
// document that makes (block length + 8 x documents) exceed the target
// block size, so it holds at least one document and may run past the
// target by one document. A closed block is:
//   documents back to back | u32 start offset per document | u32 count
// (all little-endian, offsets from the block's first byte). Blocks are
// stored as they are (the compressor "none").
//
// A run of empty documents (kEmptyStoredDocument: no stored values) that
// opens a block is not written at all: it becomes a block without bytes,
// whose checkpoint names its documents over an empty byte range, so a
// segment that stores nothing costs no bytes per document. The run stays
// open for any number of empty documents; the first other document closes
// it and opens an ordinary block. Empty documents inside an ordinary block
// are written as they are.
//
// File layout:
//   blocks | skip index (skip_index.h) | store footer (28 bytes:
//   u32 version, u64 skip index offset, u8 compressor id 0, 15 zeros)
// followed by the engine footer the directory's writer appends on finish.
// The version is 3 when a block without bytes is present, else 2, so a
// store without one stays readable by readers of version 2.
//
// Block writing runs inline or on the "docstore-compressor-thread", which
// owns the output and the skip index and is fed through a bounded channel
// of 3 messages (finished blocks and stores to stack), processed in order.
// A write error ends the thread; it comes out of the writer's next send or
// of `finish`.
//
// Documents get doc ids in the order given, without gaps; stacked stores
// continue the numbering. One thread uses a writer at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane-common/mpmc_channel.h"
#include "sorvane/store/skip_index.h"
#include "sorvane/store/store_reader.h"

namespace sorvane {

inline constexpr size_t kStoreChannelCapacity = 3;
inline constexpr const char* kStoreCompressorThreadName = "docstore-compressor-thread";

// The part that writes blocks: on the compressor thread it lives there only.
class StoreBlockWriter {
 public:
  explicit StoreBlockWriter(std::unique_ptr<FinishingWriter> output) : output_(std::move(output)), counter_(*output_) {}
  StoreBlockWriter(const StoreBlockWriter&) = delete;
  StoreBlockWriter& operator=(const StoreBlockWriter&) = delete;

  // Writes one closed block of `num_docs_in_block` (> 0) documents; an
  // empty `block` is a run of empty documents.
  IoResult<void> write_block(std::span<const uint8_t> block, uint32_t num_docs_in_block);
  // Appends the block area of another store unchanged, with its checkpoints
  // shifted by the documents and bytes written so far. A store whose
  // checkpoints do not tile its block area is refused before anything is
  // written.
  IoResult<void> stack(const StoreReader& reader);
  // Skip index, store footer, then the file is finished.
  IoResult<void> close();

 private:
  void register_checkpoint(const Checkpoint& checkpoint);

  std::unique_ptr<FinishingWriter> output_;
  CountingWriter counter_;
  uint32_t next_block_first_doc_ = 0;
  bool has_empty_blocks_ = false;
  SkipIndexBuilder skip_index_;
  std::vector<uint8_t> intermediary_;
};

class StoreWriter {
 public:
  // Starts the compressor thread when `dedicated_thread` is set.
  static IoResult<StoreWriter> create(std::unique_ptr<FinishingWriter> output, size_t target_block_size,
                                      bool dedicated_thread);
  StoreWriter(StoreWriter&&) noexcept = default;
  StoreWriter& operator=(StoreWriter&&) = delete;
  // Without `finish`: the open block is lost, the thread detached.
  ~StoreWriter();

  // Appends one document's bytes (the merger's raw copies).
  IoResult<void> append_document(std::span<const uint8_t> bytes);
  // Serializing a document in place: `begin_document` records its start and
  // hands out the open block, to which the caller appends the document;
  // `end_document` counts it and closes the block when it is full.
  std::vector<uint8_t>& begin_document();
  IoResult<void> end_document();

  // Appends every block of another store (the open block goes first).
  IoResult<void> stack_store(const StoreReader& reader);
  // Closes the open block and hands it on; nothing for an empty block.
  IoResult<void> send_current_block();
  // Open block capacity + 4 x offset list capacity.
  size_t memory_in_use() const { return open_block_.capacity() + 4 * open_block_offsets_.capacity(); }
  // Last block, skip index and footers; the writer is spent afterwards.
  IoResult<void> finish();

 private:
  struct CompressBlock {
    std::vector<uint8_t> block;
    uint32_t num_docs;
  };
  struct StackStore {
    StoreReader reader;
  };
  // Boxed: a message moves through the channel as one pointer.
  using Message = std::unique_ptr<std::variant<CompressBlock, StackStore>>;
  // Where the compressor thread leaves its outcome (an unset result after
  // the thread ended means it failed by an exception).
  struct ThreadOutcome {
    std::optional<IoResult<void>> result;
  };

  StoreWriter(size_t target_block_size) : target_block_size_(target_block_size) {}
  static void compressor_thread_main(std::unique_ptr<StoreBlockWriter> writer, MpmcChannel<Message>::Receiver receiver,
                                     std::shared_ptr<ThreadOutcome> outcome);
  IoResult<void> compress_and_send(Message message);
  // Hands a closed block (with its offsets and count, or empty for a run
  // of empty documents) to the block writer.
  IoResult<void> send_block(std::span<const uint8_t> block, uint32_t num_docs);
  IoResult<void> join_thread();

  size_t target_block_size_;
  uint32_t open_block_docs_ = 0;
  // The open block is a run of this many empty documents (none of their
  // bytes kept) while it equals open_block_docs_.
  uint32_t open_empty_run_ = 0;
  std::vector<uint8_t> open_block_;
  std::vector<uint32_t> open_block_offsets_;
  // Inline form.
  std::unique_ptr<StoreBlockWriter> inline_writer_;
  // Dedicated-thread form.
  bool dedicated_ = false;
  MpmcChannel<Message>::Sender sender_;
  std::thread thread_;
  std::shared_ptr<ThreadOutcome> outcome_;
};

}  // namespace sorvane
