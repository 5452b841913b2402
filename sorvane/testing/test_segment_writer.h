/*
 * Builds complete segments from short document lists, one component after another.
 * write_test_segment inverts the documents into sorted maps, feeds these to the postings
 * serializer, then writes the fast fields, the store and, if asked, the deletes. The segment
 * becomes part of the index only once commit_test_segments records it. All components number the
 * documents by their place in the input list, which keeps them in step.
 */
#pragma once
// Test and benchmark helper: a small schema and segments written straight
// through the component writers (field norms, postings and term
// dictionaries, fast fields, store, delete file). Any failure stops the
// process with the step that failed.
//
// Schema: 0 "title" text with frequencies and positions, stored, with
// norms; 1 "id" u64 indexed, fast and stored; 2 "tag" text with doc ids
// only, not stored; 3 "plain" u64 stored only (not indexed).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-columnar/columnar_writer.h"
#include "sorvane-common/fatal.h"
#include "sorvane/core/index.h"
#include "sorvane/core/segment.h"
#include "sorvane/fieldnorm/fieldnorm_writer.h"
#include "sorvane/postings/postings_serializer.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/stored_document.h"
#include "sorvane/store/store_writer.h"

namespace sorvane::testing_support {

// These ids must follow the order in which reader_test_schema adds its fields.
inline constexpr Field kTitle = 0;
inline constexpr Field kId = 1;
inline constexpr Field kTag = 2;
inline constexpr Field kPlain = 3;

inline void check(bool ok, const char* step) {
  if (!ok) fatal(std::string("test segment: ") + step + " failed");
}

inline Schema reader_test_schema() {
  SchemaBuilder builder;
  TextOptions title;
  title.indexing = TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"};
  title.stored = true;
  check(builder.add_field(FieldEntry{"title", FieldType::text(title)}).ok(), "title field");
  check(builder.add_field(FieldEntry{"id", FieldType::u64(NumericOptions{true, false, true, true, false})}).ok(),
        "id field");
  TextOptions tag;
  tag.indexing = TextFieldIndexing{RecordOption::Basic, false, "default"};
  check(builder.add_field(FieldEntry{"tag", FieldType::text(tag)}).ok(), "tag field");
  check(builder.add_field(FieldEntry{"plain", FieldType::u64(NumericOptions{false, false, false, true, false})}).ok(),
        "plain field");
  return std::move(builder).build();
}

// One document: title tokens (positions 0, 1, ...), an id, tags. A document
// with no title and no id stores no value.
struct TestDoc {
  std::vector<std::string> title;
  std::optional<uint64_t> id;
  std::vector<std::string> tags;
};

// The defaults give a segment with a positions file and no deletes; the opstamp matters only when
// `deleted` is not empty.
struct SegmentOptions {
  bool with_positions_file = true;
  // Documents to mark deleted (a delete file with these bits cleared).
  std::vector<uint32_t> deleted;
  uint64_t delete_opstamp = 7;
};

inline std::span<const uint8_t> as_span(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The most significant byte comes first, so byte order equals numeric order: 1 ends in 00 01 and
// 256 in 01 00, and 1 sorts first. The sorted postings map relies on this for the id terms.
inline std::string u64_term_bytes(uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (56 - 8 * i));
  return out;
}

namespace test_segment_detail {

// Reports every byte as written and keeps none, for a serializer that must have a positions output
// although no file is wanted.
class DiscardFile final : public FinishingWriter {
 public:
  IoResult<size_t> write(std::span<const uint8_t> bytes) override { return bytes.size(); }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override { return ok(); }
};

// term -> doc -> positions
using Postings = std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>>;

inline void write_field(SegmentPostingsSerializer& serializer, Field field, RecordOption mode, const Postings& postings,
                        uint64_t tokens) {
  // A field without terms is never opened in the serializer.
  if (postings.empty()) return;
  auto ser = serializer.open_field_serializer(field, mode, tokens, std::nullopt);
  check(ser.ok(), "open field");
  std::vector<uint32_t> deltas;
  for (const auto& [term, by_doc] : postings) {
    // The count passed is the number of distinct documents holding the term, not its occurrences.
    check(ser->new_term(as_span(term), static_cast<uint32_t>(by_doc.size()), mode != RecordOption::Basic).ok(),
          "new term");
    for (const auto& [doc, positions] : by_doc) {
      deltas.clear();
      uint32_t prev = 0;
      if (mode == RecordOption::WithFreqsAndPositions) {
        // Positions are stored as gaps: 2, 5, 9 becomes 2, 3, 4. They must be ascending, since the
        // unsigned subtraction would wrap otherwise.
        for (uint32_t p : positions) {
          deltas.push_back(p - prev);
          prev = p;
        }
      }
      // The frequency is the length of the position list, also for modes without positions, where
      // `deltas` stays empty.
      check(ser->write_doc(doc, static_cast<uint32_t>(positions.size()), deltas).ok(), "write doc");
    }
    check(ser->end_term().ok(), "end term");
  }
  check(ser->close_field().ok(), "close field");
}

}  // namespace test_segment_detail

// Writes a segment of `docs` (not recorded in meta.json).
inline Segment write_test_segment(const Index& index, const std::vector<TestDoc>& docs,
                                  const SegmentOptions& options = {}) {
  using namespace test_segment_detail;
  const Schema& schema = index.schema();
  const uint32_t n = static_cast<uint32_t>(docs.size());
  Segment segment = new_segment_id(index).with_max_doc(n);
  auto open = [&](SegmentComponent c) {
    auto w = segment.open_write(c);
    check(w.ok(), "open component");
    return std::move(*w);
  };

  FieldnormWriter norms = FieldnormWriter::for_schema(schema);
  // Every document gets an entry, so one without a title records length 0 and the numbering has no
  // gaps.
  for (uint32_t d = 0; d < n; ++d) norms.record(d, kTitle, static_cast<uint32_t>(docs[d].title.size()));
  norms.fill_up_to_max_doc(n);
  {
    CompositeFileWriter out(open(SegmentComponent::FieldNorms));
    check(norms.serialize(out).ok(), "field norms");  // finishes the file
  }

  {
    // Without the option, positions are still serialized but go nowhere, so the segment lacks that
    // component file.
    IndexFileWriter positions_file = options.with_positions_file ? open(SegmentComponent::Positions)
                                                                 : IndexFileWriter(std::make_unique<DiscardFile>());
    SegmentPostingsSerializer serializer(CompositeFileWriter(open(SegmentComponent::Terms)),
                                         CompositeFileWriter(open(SegmentComponent::Postings)),
                                         CompositeFileWriter(std::move(positions_file)));
    Postings title, id, tag;
    uint64_t title_tokens = 0, tag_tokens = 0;
    for (uint32_t d = 0; d < n; ++d) {
      // Turns documents into postings: the title a, b, a in document 0 gives a -> {0: [0, 2]} and
      // b -> {0: [1]}. The maps later yield terms in byte order and documents in ascending order,
      // whatever the input order was.
      for (uint32_t p = 0; p < docs[d].title.size(); ++p) title[docs[d].title[p]][d].push_back(p);
      title_tokens += docs[d].title.size();
      if (docs[d].id) id[u64_term_bytes(*docs[d].id)][d].push_back(0);
      // The 0 is a placeholder that only adds to the frequency: a tag listed twice in one document
      // counts 2.
      for (const auto& t : docs[d].tags) tag[t][d].push_back(0);
      tag_tokens += docs[d].tags.size();
    }
    // The fields are written in ascending id order, and the serializer is closed only after the
    // last one.
    write_field(serializer, kTitle, RecordOption::WithFreqsAndPositions, title, title_tokens);
    write_field(serializer, kId, RecordOption::Basic, id, id.size());
    write_field(serializer, kTag, RecordOption::Basic, tag, tag_tokens);
    check(serializer.close().ok(), "postings close");
  }

  {
    columnar::ColumnarWriter fast;
    // The schema's type, as the segment writer fixes it.
    fast.force_numerical_type("id", columnar::NumericalType::U64);
    for (uint32_t d = 0; d < n; ++d) {
      // A document without an id records no value, leaving the column with a gap there.
      if (docs[d].id) fast.record_numerical(d, "id", columnar::NumericalValue::from_u64(*docs[d].id));
    }
    IndexFileWriter out = open(SegmentComponent::FastFields);
    check(fast.serialize(n, out).ok(), "fast fields");
    // Unlike the field norms above, this output is finished separately after serializing.
    check(out.finish().ok(), "fast fields finish");
  }

  {
    auto store = StoreWriter::create(std::make_unique<IndexFileWriter>(open(SegmentComponent::Store)), 16384, false);
    check(store.ok(), "store create");
    // Each document gets a store entry, even one with no values; skipping it would shift the ids
    // of those after it.
    for (const TestDoc& doc : docs) {
      DefaultDocument stored;
      if (!doc.title.empty()) {
        std::string text;
        // Tokens are joined by single spaces, so a, b is stored as "a b".
        for (const auto& t : doc.title) text += (text.empty() ? "" : " ") + t;
        stored.add_text(kTitle, text);
      }
      if (doc.id) stored.add_u64(kId, *doc.id);
      check(serialize_stored_document(stored, schema, store->begin_document()).ok(), "store document");
      check(store->end_document().ok(), "store end document");
    }
    check(store->finish().ok(), "store finish");
  }

  if (!options.deleted.empty()) {
    AliveBitsBuilder alive = AliveBitsBuilder::all_alive(n);
    for (uint32_t d : options.deleted) alive.delete_doc(d);
    // The recorded count is the length of the list, so each document should be listed once, with
    // an id below n.
    segment = segment.with_delete_meta(static_cast<uint32_t>(options.deleted.size()), options.delete_opstamp);
    check(write_delete_file(segment, alive).ok(), "delete file");
  }
  segment.meta().untrack_temp_docstore();
  return segment;
}

// Records meta.json with exactly these segments, in this order.
inline void commit_test_segments(const Index& index, const std::vector<Segment>& segments) {
  // Starts from the recorded meta so that everything except the segment list and the opstamp
  // carries over. An empty list leaves the index with no segments.
  auto meta = index.load_metas();
  check(meta.ok(), "load meta.json");
  meta->segments.clear();
  for (const auto& s : segments) meta->segments.push_back(s.meta());
  meta->opstamp += 1;
  check(save_metas(*meta, index.directory()).ok(), "save meta.json");
}

}  // namespace sorvane::testing_support
