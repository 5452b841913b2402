/*
 * Opens the six component files of one new segment for writing and finishes them in a fixed order.
 * The paths are registered with the directory first, then each file is created and handed to the
 * writer that fills it. The field norm and fast field writers are emptied once finished, so the
 * norms can be closed early, before the rest, and close() then passes over them. The first error
 * ends either process.
 */
#include "sorvane/indexer/segment_serializer.h"

#include <array>
#include <memory>

namespace sorvane {

EngineResult<SegmentSerializer> SegmentSerializer::for_segment(const Segment& segment, const IndexSettings& settings) {
  // The managed list is saved (and synced) once for the six files.
  const std::array<Path, 6> files{
      segment.relative_path(SegmentComponent::Store),      segment.relative_path(SegmentComponent::FastFields),
      segment.relative_path(SegmentComponent::FieldNorms), segment.relative_path(SegmentComponent::Terms),
      segment.relative_path(SegmentComponent::Postings),   segment.relative_path(SegmentComponent::Positions)};
  // Registering comes before creating, so files left by a creation that fails halfway are already
  // managed. An error here concerns the whole list and is reported under its first path, the
  // store's.
  if (auto r = segment.index().directory().register_files_as_managed(files); !r) {
    return err(EngineError::open_write(OpenWriteError::io_error(r.error(), files.front())));
  }
  auto store_file = segment.open_write(SegmentComponent::Store);
  if (!store_file) return err(EngineError::open_write(store_file.error()));
  auto store = StoreWriter::create(std::make_unique<IndexFileWriter>(std::move(*store_file)),
                                   settings.docstore_blocksize, settings.docstore_compress_dedicated_thread);
  if (!store) return err(EngineError::io_error(store.error()));

  auto fast = segment.open_write(SegmentComponent::FastFields);
  if (!fast) return err(EngineError::open_write(fast.error()));
  auto fieldnorms = segment.open_write(SegmentComponent::FieldNorms);
  if (!fieldnorms) return err(EngineError::open_write(fieldnorms.error()));
  auto terms = segment.open_write(SegmentComponent::Terms);
  if (!terms) return err(EngineError::open_write(terms.error()));
  auto postings = segment.open_write(SegmentComponent::Postings);
  if (!postings) return err(EngineError::open_write(postings.error()));
  auto positions = segment.open_write(SegmentComponent::Positions);
  if (!positions) return err(EngineError::open_write(positions.error()));

  return SegmentSerializer(
      segment, std::move(*store), std::move(*fast), CompositeFileWriter(std::move(*fieldnorms)),
      SegmentPostingsSerializer(CompositeFileWriter(std::move(*terms)), CompositeFileWriter(std::move(*postings)),
                                CompositeFileWriter(std::move(*positions))));
}

IoResult<void> SegmentSerializer::close_fieldnorms() {
  if (!fieldnorms_) return ok();
  auto r = fieldnorms_->finish();
  // Dropped even if finishing failed, so a later close() does not finish it a second time.
  fieldnorms_.reset();
  return r;
}

IoResult<void> SegmentSerializer::close() {
  if (auto r = close_fieldnorms(); !r) return r;
  if (fast_) {
    auto r = fast_->finish();
    fast_.reset();
    if (!r) return r;
  }
  if (auto r = postings_.close(); !r) return r;
  return store_.finish();
}

}  // namespace sorvane
