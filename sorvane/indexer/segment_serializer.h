#pragma once
// SegmentSerializer: the open component files of a segment being written.
//
// Created in this order: ".store" (document store writer), ".fast",
// ".fieldnorm", ".term", ".idx", ".pos" (the last four sectioned). A file
// that cannot be created ends the creation with its open-for-write error;
// the files created before it stay behind for garbage collection.
//
// Closing order: ".fieldnorm" when still open, ".fast", the three postings
// files, then the document store (which joins its compressor thread).

#include <optional>

#include "sorvane/core/engine_error.h"
#include "sorvane/core/index_settings.h"
#include "sorvane/core/segment.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/directory/index_file_writer.h"
#include "sorvane/postings/postings_serializer.h"
#include "sorvane/store/store_writer.h"

namespace sorvane {

class SegmentSerializer {
 public:
  static EngineResult<SegmentSerializer> for_segment(const Segment& segment, const IndexSettings& settings);

  SegmentSerializer(SegmentSerializer&&) noexcept = default;
  SegmentSerializer& operator=(SegmentSerializer&&) noexcept = delete;

  const Segment& segment() const { return segment_; }
  StoreWriter& store_writer() { return store_; }
  Writer& fast_field_write() { return *fast_; }
  // The ".fieldnorm" writer; empty once `close_fieldnorms` ran.
  std::optional<CompositeFileWriter>& fieldnorms_serializer() { return fieldnorms_; }
  SegmentPostingsSerializer& postings_serializer() { return postings_; }

  // Finishes ".fieldnorm" (its section table and footer).
  IoResult<void> close_fieldnorms();
  // Closes everything still open, in the order above; the serializer is
  // spent afterwards.
  IoResult<void> close();

 private:
  SegmentSerializer(Segment segment, StoreWriter store, std::optional<IndexFileWriter> fast,
                    std::optional<CompositeFileWriter> fieldnorms, SegmentPostingsSerializer postings)
      : segment_(std::move(segment)),
        store_(std::move(store)),
        fast_(std::move(fast)),
        fieldnorms_(std::move(fieldnorms)),
        postings_(std::move(postings)) {}

  Segment segment_;
  StoreWriter store_;
  std::optional<IndexFileWriter> fast_;
  std::optional<CompositeFileWriter> fieldnorms_;
  SegmentPostingsSerializer postings_;
};

}  // namespace sorvane
