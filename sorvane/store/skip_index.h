#pragma once
// The skip index of a document store: where each block of documents lies.
//
// A Checkpoint pairs a half-open doc range with a half-open byte range.
// Layer 0 has one checkpoint per store block (its doc ids, its bytes in the
// store file). Every higher layer has one checkpoint per group of up to 8
// checkpoints of the layer below: the union of their doc ranges, and where
// the group's encoding lies inside the lower layer's bytes. A lookup walks
// from the top layer down and decodes one group per layer.
//
// A group (SkipBlock) of 1 to 8 consecutive checkpoints is encoded as VInts:
//   n | first doc | first byte (64-bit) | n x (doc count, byte count)
// the checkpoints being rebuilt by running sums.
//
// Serialized index (right after the last store block):
//   L (VInt) | L end offsets (VInts, running sums of the layer lengths)
//   | the layers' bytes, top layer first, layer 0 last
// An empty index (no block) is the single byte 0x80.
//
// Reading never trusts the bytes: a cut or over-long VInt, a group of 0 or
// more than 8 checkpoints, sums that overflow, groups that do not follow
// each other or a pointer past the next layer are reported as invalid data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/writer.h"

namespace sorvane {

struct Checkpoint {
  uint32_t doc_start = 0;
  uint32_t doc_end = 0;
  uint64_t byte_start = 0;
  uint64_t byte_end = 0;

  // This checkpoint starts where `prev_checkpoint` ends, in docs and bytes.
  bool follows(const Checkpoint& prev_checkpoint) const {
    return doc_start == prev_checkpoint.doc_end && byte_start == prev_checkpoint.byte_end;
  }
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

inline constexpr size_t kSkipBlockCheckpoints = 8;

// Writer side: checkpoints come in one at a time, in order; full groups are
// encoded as they fill up.
class SkipIndexBuilder {
 public:
  // Adds the checkpoint of the next store block. It must follow the previous
  // one ("assertion failed: checkpoint.follows(prev_checkpoint)").
  void insert(const Checkpoint& checkpoint);
  // Encodes the pending groups and writes the whole index.
  IoResult<void> write_to(Writer& out);

 private:
  struct Layer {
    std::vector<uint8_t> buffer;
    std::vector<Checkpoint> pending;
    void push(const Checkpoint& checkpoint);
    // Encodes the pending group; its summary checkpoint, if it held any.
    std::optional<Checkpoint> flush();
  };
  std::vector<Layer> layers_;
};

// Iterates the checkpoints of one layer from a byte offset to its end,
// decoding one group at a time.
class SkipLayerCursor {
 public:
  SkipLayerCursor() = default;
  SkipLayerCursor(OwnedBytes layer, size_t offset) : layer_(std::move(layer)), offset_(offset) {}

  // The next checkpoint, nothing at the end of the layer, or invalid data.
  IoResult<std::optional<Checkpoint>> next();

 private:
  OwnedBytes layer_;
  size_t offset_ = 0;
  std::array<Checkpoint, kSkipBlockCheckpoints> block_{};
  size_t block_len_ = 0;
  size_t block_pos_ = 0;
  std::optional<Checkpoint> last_;
};

// Decodes the group at the front of `cursor` into `out`; returns its size.
IoResult<size_t> skip_index_block_read(std::span<const uint8_t>& cursor,
                                       std::array<Checkpoint, kSkipBlockCheckpoints>& out);

// Reader side: the layers as byte ranges, top layer first. Nothing is
// decoded when it is opened. Copies share the bytes.
class SkipIndex {
 public:
  static IoResult<SkipIndex> load(const OwnedBytes& bytes);

  // The layer-0 checkpoint whose doc range holds doc; nothing when no block
  // holds it.
  IoResult<std::optional<Checkpoint>> locate(uint32_t doc) const;
  // Every layer-0 checkpoint, one per store block, in order.
  SkipLayerCursor checkpoints() const;

  size_t num_layers() const { return layers_.size(); }

 private:
  std::vector<OwnedBytes> layers_;
};

// The error of damaged skip-index bytes: invalid data, "Corrupted skip index: <detail>".
IoError skip_index_corrupted(std::string_view detail);

}  // namespace sorvane
