#pragma once
// Test helpers: an index in a fresh temporary folder, and segments written
// from documents by a SegmentWriter and recorded in its meta.json.
//
//   auto index = create_test_index(schema);           // $TMPDIR/.tmpXXXXXX
//   auto meta = add_test_segment(*index, docs);        // one more segment
//
// The folder goes away with the last handle of the index. Segment ids come
// from the OS unless the index was given an entropy source.

#include <cstdint>
#include <vector>

#include "sorvane/core/index.h"
#include "sorvane/core/index_meta.h"
#include "sorvane/core/segment.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/indexer/segment_writer.h"
#include "sorvane/schema/document.h"

namespace sorvane::testing_support {

inline constexpr size_t kTestSegmentBudget = 15'000'000;

// A new index over a new temporary folder, with the default registries
// (or the builder's) and settings.
inline EngineResult<Index> create_test_index(IndexBuilder builder) {
  auto dir = create_temp_mmap_directory();
  if (!dir) return err(EngineError::open_directory(dir.error()));
  return create_index_in_dir(std::move(builder), dir->clone());
}

inline EngineResult<Index> create_test_index(Schema schema, IndexSettings settings = {}) {
  IndexBuilder builder;
  builder.schema = std::move(schema);
  builder.settings = settings;
  return create_test_index(std::move(builder));
}

// Writes the documents as a new segment (nothing for an empty list) without
// recording it; returns its meta with max_doc set.
inline EngineResult<SegmentMeta> write_test_segment(const Index& index, const std::vector<DefaultDocument>& docs,
                                                    size_t budget = kTestSegmentBudget) {
  const Segment segment = new_segment_id(index);
  auto writer = SegmentWriter::for_segment(budget, segment);
  if (!writer) return err(writer.error());
  for (const DefaultDocument& doc : docs) {
    if (auto r = writer->add_document(doc); !r) return err(r.error());
  }
  const uint32_t max_doc = writer->max_doc();
  if (auto r = writer->finalize(); !r) return err(r.error());
  return segment.with_max_doc(max_doc).meta();
}

// Writes the documents as a new segment and appends it to meta.json's
// segments (opstamp + 1).
inline EngineResult<SegmentMeta> add_test_segment(const Index& index, const std::vector<DefaultDocument>& docs,
                                                  size_t budget = kTestSegmentBudget) {
  auto meta = write_test_segment(index, docs, budget);
  if (!meta) return meta;
  auto metas = index.load_metas();
  if (!metas) return err(metas.error());
  metas->segments.push_back(*meta);
  metas->opstamp += 1;
  if (auto r = save_metas(*metas, index.directory()); !r) return err(r.error());
  return meta;
}

}  // namespace sorvane::testing_support
