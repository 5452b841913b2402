/*
 * Builds and reads a layered index of checkpoints, each tying a document range to a byte range.
 * The builder collects checkpoints into groups, and every full group is encoded into its layer's
 * buffer and summed up as one checkpoint in the layer above. Writing puts the coarsest layer
 * first, so a lookup walks the layers in stored order, each hit giving the offset of the group to
 * read in the next layer. Damaged input is reported as an IoError, while a broken order during
 * building trips an assertion.
 */
#include "sorvane/store/skip_index.h"

#include <limits>
#include <string>

#include "sorvane-common/fatal.h"
#include "sorvane-common/vint.h"

namespace sorvane {

IoError skip_index_corrupted(std::string_view detail) {
  return IoError::invalid_data("Corrupted skip index: " + std::string(detail));
}

namespace {

// Stores the starts once and then only lengths, so the checkpoints must be contiguous and the
// group not empty. Docs 0-10 at bytes 0-100 and docs 10-25 at bytes 100-180 are written as 2, 0,
// 0, 10, 100, 15, 80.
void write_skip_block(const std::vector<Checkpoint>& group, std::vector<uint8_t>& out) {
  write_vint(group.size(), out);
  write_vint(group.front().doc_start, out);
  write_vint(group.front().byte_start, out);
  for (const Checkpoint& cp : group) {
    write_vint(cp.doc_end - cp.doc_start, out);
    write_vint(cp.byte_end - cp.byte_start, out);
  }
}

}  // namespace

void SkipIndexBuilder::Layer::push(const Checkpoint& checkpoint) {
  if (!pending.empty()) {
    const Checkpoint& prev_checkpoint = pending.back();
    SORVANE_ASSERT(checkpoint.follows(prev_checkpoint));
  }
  pending.push_back(checkpoint);
}

// The summary's byte range is the place of the encoded group within this layer's own buffer, which
// is what locate later uses as an offset. It has to be taken before pending is cleared.
std::optional<Checkpoint> SkipIndexBuilder::Layer::flush() {
  if (pending.empty()) return std::nullopt;
  const uint64_t b0 = buffer.size();
  write_skip_block(pending, buffer);
  const Checkpoint summary{pending.front().doc_start, pending.back().doc_end, b0, buffer.size()};
  pending.clear();
  return summary;
}

// Works like a carry in a counter: a full group empties its layer and passes one checkpoint up,
// until some layer still has room. With groups of 8, the 64th insert would flush layers 0 and 1
// and leave one checkpoint in layer 2.
void SkipIndexBuilder::insert(const Checkpoint& checkpoint) {
  Checkpoint current = checkpoint;
  for (size_t k = 0;; ++k) {
    if (k == layers_.size()) layers_.emplace_back();
    // Taken only after the possible emplace_back, since growing the vector can move the layers.
    Layer& layer = layers_[k];
    layer.push(current);
    if (layer.pending.size() < kSkipBlockCheckpoints) return;
    current = *layer.flush();
  }
}

IoResult<void> SkipIndexBuilder::write_to(Writer& out) {
  std::optional<Checkpoint> summary;
  // Goes from the finest layer up, so that the summary of a partly filled group reaches the layer
  // above before that one is flushed. Insert leaves each layer below the group limit, so the one
  // extra checkpoint still fits. The top layer's own summary is dropped.
  for (Layer& layer : layers_) {
    if (summary) layer.push(*summary);
    summary = layer.flush();
  }
  std::vector<uint8_t> header;
  write_vint(layers_.size(), header);
  uint64_t end = 0;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    // Ends are running totals counted from the end of the header: layers of 5 and 40 bytes are
    // listed as 5 and 45.
    end += it->buffer.size();
    write_vint(end, header);
  }
  if (auto r = out.write_all(header); !r) return r;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (auto r = out.write_all(it->buffer); !r) return r;
  }
  return ok();
}

IoResult<size_t> skip_index_block_read(std::span<const uint8_t>& cursor,
                                       std::array<Checkpoint, kSkipBlockCheckpoints>& out) {
  SORVANE_ASSIGN_OR_RETURN(auto n, read_u32_vint_checked(cursor));
  // The upper bound keeps the writes below inside the fixed array.
  if (n == 0 || n > kSkipBlockCheckpoints) {
    return err(skip_index_corrupted("a group of " + std::to_string(n) + " checkpoints"));
  }
  SORVANE_ASSIGN_OR_RETURN(auto first_doc, read_u32_vint_checked(cursor));
  SORVANE_ASSIGN_OR_RETURN(auto first_byte, read_vint(cursor));
  uint64_t doc = first_doc;
  uint64_t byte = first_byte;
  for (size_t i = 0; i < n; ++i) {
    SORVANE_ASSIGN_OR_RETURN(auto docs, read_u32_vint_checked(cursor));
    SORVANE_ASSIGN_OR_RETURN(auto bytes, read_vint(cursor));
    const uint64_t doc_end = doc + docs;
    // The doc sum is done in 64 bits and cannot wrap, so it is simply compared with the 32-bit
    // limit. The byte sum could wrap, so the check subtracts from the maximum instead of adding.
    if (doc_end > std::numeric_limits<uint32_t>::max() || bytes > std::numeric_limits<uint64_t>::max() - byte) {
      return err(skip_index_corrupted("a checkpoint range overflows"));
    }
    out[i] = Checkpoint{static_cast<uint32_t>(doc), static_cast<uint32_t>(doc_end), byte, byte + bytes};
    doc = doc_end;
    byte += bytes;
  }
  return static_cast<size_t>(n);
}

IoResult<std::optional<Checkpoint>> SkipLayerCursor::next() {
  if (block_pos_ == block_len_) {
    if (offset_ >= layer_.len()) return std::optional<Checkpoint>();
    std::span<const uint8_t> cursor = layer_.bytes().subspan(offset_);
    const size_t before = cursor.size();
    auto n = skip_index_block_read(cursor, block_);
    // A group cut short is damage like any other: reporting it keeps a
    // caller from taking a shortened layer for the whole store.
    if (!n) return err(skip_index_corrupted(n.error().message()));
    // Within a group each start is computed from the previous end, so only the seam between two
    // groups can break. The first group read has no predecessor to compare with.
    if (last_ && !block_[0].follows(*last_)) {
      return err(skip_index_corrupted("groups of a layer do not follow each other"));
    }
    offset_ += before - cursor.size();
    block_len_ = *n;
    block_pos_ = 0;
  }
  last_ = block_[block_pos_++];
  return last_;
}

IoResult<SkipIndex> SkipIndex::load(const OwnedBytes& bytes) {
  std::span<const uint8_t> cursor = bytes.bytes();
  auto num_layers = read_vint(cursor);
  if (!num_layers) return err(skip_index_corrupted(num_layers.error().message()));
  // Every end offset takes at least one byte.
  if (*num_layers > cursor.size()) return err(skip_index_corrupted("more layers than bytes"));
  std::vector<uint64_t> ends;
  // The count is already bounded by the bytes left, so a damaged header cannot ask for a huge
  // reservation.
  ends.reserve(*num_layers);
  for (uint64_t i = 0; i < *num_layers; ++i) {
    auto end = read_vint(cursor);
    if (!end) return err(skip_index_corrupted(end.error().message()));
    ends.push_back(*end);
  }
  const size_t data_start = bytes.len() - cursor.size();
  const size_t data_len = cursor.size();
  SkipIndex index;
  uint64_t prev = 0;
  for (uint64_t end : ends) {
    // Ends may repeat, which gives an empty layer, but may not go back or pass the data.
    if (end < prev || end > data_len) return err(skip_index_corrupted("a layer ends outside the index"));
    index.layers_.push_back(bytes.slice(data_start + prev, data_start + end));
    prev = end;
  }
  return index;
}

// Scans each layer for the first checkpoint whose exclusive doc_end lies above the doc, then
// continues at that group in the next layer. A doc past the last range, or an index without
// layers, gives an empty result and no error.
IoResult<std::optional<Checkpoint>> SkipIndex::locate(uint32_t doc) const {
  size_t offset = 0;
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (offset > layers_[i].len()) return err(skip_index_corrupted("a group lies past its layer"));
    SkipLayerCursor cursor(layers_[i], offset);
    std::optional<Checkpoint> found;
    for (;;) {
      SORVANE_ASSIGN_OR_RETURN(auto cp, cursor.next());
      if (!cp) break;
      if (cp->doc_end > doc) {
        found = *cp;
        break;
      }
    }
    if (!found) return std::optional<Checkpoint>();
    if (i + 1 == layers_.size()) {
      // Checked in the last layer only: the scan looks at ends, so a doc that falls before the
      // found range would otherwise pass as a hit.
      if (found->doc_start > doc) return err(skip_index_corrupted("doc ranges have a gap"));
      return found;
    }
    offset = found->byte_start;
  }
  return std::optional<Checkpoint>();
}

// The last layer is the finest and holds the checkpoints as they were inserted, so the cursor
// walks all of them in order.
SkipLayerCursor SkipIndex::checkpoints() const {
  if (layers_.empty()) return SkipLayerCursor();
  return SkipLayerCursor(layers_.back(), 0);
}

}  // namespace sorvane
