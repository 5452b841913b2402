#pragma once
// Segment: an index handle together with one SegmentMeta. Component files
// are opened and created through it, with the managed directory's footer.
//
// Delete files: the alive bits (sorvane-common/delete_bitset.h) of a
// segment with deletes, named by its deletes opstamp. A new deletes record
// names a new file; the previous one is no longer listed, so garbage
// collection removes it.

#include <optional>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/core/index.h"

namespace sorvane {

class Segment {
 public:
  Segment(Index index, SegmentMeta meta) : index_(std::move(index)), meta_(std::move(meta)) {}

  const Index& index() const { return index_; }
  const SegmentMeta& meta() const { return meta_; }
  const SegmentId& id() const { return meta_.id(); }
  std::string relative_path(SegmentComponent component) const { return meta_.relative_path(component); }

  // See SegmentMeta::with_max_doc and with_delete_meta.
  Segment with_max_doc(uint32_t max_doc) const { return Segment(index_, meta_.with_max_doc(max_doc)); }
  Segment with_delete_meta(uint32_t num_deleted_docs, uint64_t opstamp) const {
    return Segment(index_, meta_.with_delete_meta(num_deleted_docs, opstamp));
  }

  // The component's body (footer checked and cut off); the error is the
  // directory's read error.
  Result<FileSlice, OpenReadError> open_read(SegmentComponent component) const;
  // A new component file (recorded as managed; the footer is added when it
  // is finished).
  Result<IndexFileWriter, OpenWriteError> open_write(SegmentComponent component) const;

 private:
  Index index_;
  SegmentMeta meta_;
};

// A new segment of the index: fresh random id, max_doc 0, no deletes,
// temporary store listed, tracked in the index's inventory.
Segment new_segment_id(const Index& index);

// The component's body, as open_read above.
Result<FileSlice, OpenReadError> open_segment_component(const Segment& segment, SegmentComponent component);

// Writes the segment's delete file (named by its deletes opstamp) from the
// alive bits, footer included.
EngineResult<void> write_delete_file(const Segment& segment, const AliveBitsBuilder& alive);

// The alive bits of a segment with deletes; none without. A body that does
// not hold its bits is DataCorruption of that delete file.
EngineResult<std::optional<DeleteBitSet>> open_delete_file(const Segment& segment);

}  // namespace sorvane
