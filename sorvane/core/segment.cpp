#include "sorvane/core/segment.h"

namespace sorvane {

Result<FileSlice, OpenReadError> Segment::open_read(SegmentComponent component) const {
  return index_.directory().open_read(relative_path(component));
}

Result<IndexFileWriter, OpenWriteError> Segment::open_write(SegmentComponent component) const {
  return index_.directory().open_write(relative_path(component));
}

Segment new_segment_id(const Index& index) {
  const SegmentId id = SegmentId::generate(index.entropy_source());
  return Segment(index, SegmentMeta::track(index.inventory(), InnerSegmentMeta{id, 0, std::nullopt},
                                           /*temp_store_listed=*/true));
}

Result<FileSlice, OpenReadError> open_segment_component(const Segment& segment, SegmentComponent component) {
  return segment.open_read(component);
}

EngineResult<void> write_delete_file(const Segment& segment, const AliveBitsBuilder& alive) {
  auto writer = segment.open_write(SegmentComponent::Delete);
  if (!writer && writer.error().is_file_already_exists()) {
    // A writer killed between writing this file and saving meta.json leaves
    // it behind, and the next writer reaches the same opstamp again. No
    // committed meta lists it: a committed meta at opstamp N makes later
    // writers stamp above N, and a segment whose deletes already carry this
    // opstamp is never rewritten. The leftover is replaced; the path stays
    // recorded, so garbage collection still owns it.
    const std::string path = segment.relative_path(SegmentComponent::Delete);
    if (auto removed = segment.index().directory().delete_file(path); !removed) {
      return err(EngineError::open_write(writer.error()));
    }
    writer = segment.open_write(SegmentComponent::Delete);
  }
  if (!writer) return err(EngineError::open_write(writer.error()));
  if (auto r = alive.serialize(*writer); !r) return err(EngineError::io_error(r.error()));
  if (auto r = writer->finish(); !r) return err(EngineError::io_error(r.error()));
  return ok();
}

EngineResult<std::optional<DeleteBitSet>> open_delete_file(const Segment& segment) {
  if (!segment.meta().has_deletes()) return std::optional<DeleteBitSet>();
  auto body = segment.open_read(SegmentComponent::Delete);
  if (!body) return err(EngineError::from_open_read(body.error()));
  auto bytes = body->read_all();
  if (!bytes) return err(EngineError::io_error(bytes.error()));
  auto set = DeleteBitSet::open(std::move(*bytes));
  if (!set) {
    return err(EngineError::data_corruption(
        DataCorruption::in_file(segment.relative_path(SegmentComponent::Delete), set.error().message())));
  }
  return std::optional<DeleteBitSet>(std::move(*set));
}

}  // namespace sorvane
