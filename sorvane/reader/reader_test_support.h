/*
 * Sets up an index in a temporary mmap directory and fills it with segments built from plain token
 * lists. Writing a segment produces its norms, postings, fast fields, stored documents and, if
 * asked, a delete file, but leaves meta.json alone. Committing then replaces the segment list in
 * meta.json, and a reader sees a segment only after that step. add_segment() does both and keeps a
 * growing list of what has been committed.
 */
#pragma once
// Test helpers: an index with a small schema, and committed segments
// written straight through the component writers.
//
// Schema: 0 "title" text with frequencies and positions, stored, with
// norms; 1 "id" u64 indexed, fast and stored; 2 "tag" text with doc ids
// only, not stored; 3 "plain" u64 stored only (not indexed).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-columnar/columnar_writer.h"
#include "sorvane/core/index.h"
#include "sorvane/core/segment.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/directory/test_folder.h"
#include "sorvane/fieldnorm/fieldnorm_writer.h"
#include "sorvane/postings/postings_serializer.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/stored_document.h"
#include "sorvane/store/store_writer.h"

namespace sorvane::testing_support {

// These numbers have to follow the order in which reader_test_schema() adds its fields.
inline constexpr Field kTitle = 0;
inline constexpr Field kId = 1;
inline constexpr Field kTag = 2;
inline constexpr Field kPlain = 3;

inline Schema reader_test_schema() {
  SchemaBuilder builder;
  TextOptions title;
  title.indexing = TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"};
  title.stored = true;
  EXPECT_TRUE(builder.add_field(FieldEntry{"title", FieldType::text(title)}).ok());
  EXPECT_TRUE(builder.add_field(FieldEntry{"id", FieldType::u64(NumericOptions{true, false, true, true, false})}).ok());
  TextOptions tag;
  tag.indexing = TextFieldIndexing{RecordOption::Basic, false, "default"};
  EXPECT_TRUE(builder.add_field(FieldEntry{"tag", FieldType::text(tag)}).ok());
  EXPECT_TRUE(builder.add_field(FieldEntry{"plain", FieldType::u64(NumericOptions{false, false, false, true, false})}).ok());
  return std::move(builder).build();
}

// One document: title tokens (positions 0, 1, ...), an id, tags. A document
// with no title and no id stores no value.
struct TestDoc {
  std::vector<std::string> title;
  std::optional<uint64_t> id;
  std::vector<std::string> tags;
};

struct SegmentOptions {
  // When false, positions go to a writer that drops them, so the segment is left without a
  // positions file.
  bool with_positions_file = true;
  // Documents to mark deleted (a delete file with these bits cleared).
  std::vector<uint32_t> deleted;
  uint64_t delete_opstamp = 7;
};

// Borrows the bytes, so the string has to outlive the span.
inline std::span<const uint8_t> as_span(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Writes the most significant byte first, so that byte order equals numeric order: 258 becomes six
// zero bytes, then 1, then 2. The postings map below therefore iterates ids in ascending order.
inline std::string u64_term_bytes(uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (56 - 8 * i));
  return out;
}

class ReaderIndexTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto dir = create_temp_mmap_directory(poll_interval());
    ASSERT_TRUE(dir.ok());
    dir_.emplace(std::move(*dir));
    auto index = create_index_in_dir(IndexBuilder{reader_test_schema(), TokenizerManager::with_defaults(),
                                                  TokenizerManager::with_defaults(), IndexSettings{}},
                                     dir_->clone());
    ASSERT_TRUE(index.ok()) << index.error().display();
    index_.emplace(std::move(*index));
  }
  // Called from SetUp(), when the fixture is fully constructed, so an override in a derived
  // fixture takes effect.
  virtual std::chrono::milliseconds poll_interval() const { return MetaFileWatcher::kDefaultPollInterval; }

  const Index& index() const { return *index_; }
  std::filesystem::path root() const { return dir_->root(); }

  // Writes a segment of `docs` without recording it in meta.json.
  Segment write_segment(const std::vector<TestDoc>& docs, const SegmentOptions& options = {}) {
    const Schema& schema = index().schema();
    const uint32_t n = static_cast<uint32_t>(docs.size());
    Segment segment = new_segment_id(index()).with_max_doc(n);
    auto open = [&](SegmentComponent c) {
      auto w = segment.open_write(c);
      EXPECT_TRUE(w.ok());
      return std::move(*w);
    };

    // Field norms first: the postings serializer reads them back.
    FieldnormWriter norms = FieldnormWriter::for_schema(schema);
    for (uint32_t d = 0; d < n; ++d) norms.record(d, kTitle, static_cast<uint32_t>(docs[d].title.size()));
    norms.fill_up_to_max_doc(n);
    {
      CompositeFileWriter out(open(SegmentComponent::FieldNorms));
      EXPECT_TRUE(norms.serialize(out).ok());  // finishes the file
    }

    {
      std::vector<uint8_t> discarded;
      auto positions_writer = [&]() -> IndexFileWriter {
        if (options.with_positions_file) return open(SegmentComponent::Positions);
        return IndexFileWriter(std::make_unique<DiscardFile>());
      };
      SegmentPostingsSerializer serializer(CompositeFileWriter(open(SegmentComponent::Terms)),
                                           CompositeFileWriter(open(SegmentComponent::Postings)),
                                           CompositeFileWriter(positions_writer()));
      // term -> doc -> positions
      using Postings = std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>>;
      Postings title, id, tag;
      uint64_t title_tokens = 0, tag_tokens = 0;
      for (uint32_t d = 0; d < n; ++d) {
        // The title {"a", "b", "a"} gives "a" the positions 0 and 2, and "b" the position 1.
        for (uint32_t p = 0; p < docs[d].title.size(); ++p) title[docs[d].title[p]][d].push_back(p);
        title_tokens += docs[d].title.size();
        // The 0 is a placeholder: for ids and tags only the number of entries is used, as the term
        // frequency, and the positions themselves are not written.
        if (docs[d].id) id[u64_term_bytes(*docs[d].id)][d].push_back(0);
        for (const auto& t : docs[d].tags) tag[t][d].push_back(0);
        tag_tokens += docs[d].tags.size();
      }
      // A lambda returning void can use ASSERT_*, which write_segment() itself cannot because it
      // returns a Segment. A failed assertion leaves only the lambda.
      auto write_field = [&](Field field, RecordOption mode, const Postings& postings, uint64_t tokens) {
        // A field without terms in this segment is not opened in the serializer at all.
        if (postings.empty()) return;
        auto ser = serializer.open_field_serializer(field, mode, tokens, std::nullopt);
        ASSERT_TRUE(ser.ok());
        std::vector<uint32_t> deltas;
        // Both maps iterate in ascending key order, so terms and, within each term, doc ids reach
        // the serializer sorted.
        for (const auto& [term, by_doc] : postings) {
          ASSERT_TRUE(ser->new_term(as_span(term), static_cast<uint32_t>(by_doc.size()), mode != RecordOption::Basic).ok());
          for (const auto& [doc, positions] : by_doc) {
            deltas.clear();
            uint32_t prev = 0;
            // Positions are passed as differences from the one before, starting from 0: 0, 2, 5
            // becomes 0, 2, 3. In the other modes deltas stays empty.
            if (mode == RecordOption::WithFreqsAndPositions) {
              for (uint32_t p : positions) {
                deltas.push_back(p - prev);
                prev = p;
              }
            }
            ASSERT_TRUE(ser->write_doc(doc, static_cast<uint32_t>(positions.size()), deltas).ok());
          }
          ASSERT_TRUE(ser->end_term().ok());
        }
        ASSERT_TRUE(ser->close_field().ok());
      };
      write_field(kTitle, RecordOption::WithFreqsAndPositions, title, title_tokens);
      write_field(kId, RecordOption::Basic, id, id.size());
      write_field(kTag, RecordOption::Basic, tag, tag_tokens);
      EXPECT_TRUE(serializer.close().ok());
    }

    {
      columnar::ColumnarWriter fast;
      // The schema's type, as the segment writer fixes it.
      fast.force_numerical_type("id", columnar::NumericalType::U64);
      // Documents without an id record nothing, but serialize() below still gets the full count n.
      for (uint32_t d = 0; d < n; ++d) {
        if (docs[d].id) fast.record_numerical(d, "id", columnar::NumericalValue::from_u64(*docs[d].id));
      }
      IndexFileWriter out = open(SegmentComponent::FastFields);
      EXPECT_TRUE(fast.serialize(n, out).ok());
      EXPECT_TRUE(out.finish().ok());
    }

    {
      auto store = StoreWriter::create(std::make_unique<IndexFileWriter>(open(SegmentComponent::Store)), 16384, false);
      EXPECT_TRUE(store.ok());
      // Every document gets a store entry, even one with no values; skipping one would shift the
      // later stored documents away from their doc ids in the postings.
      for (const TestDoc& doc : docs) {
        DefaultDocument stored;
        if (!doc.title.empty()) {
          std::string text;
          // Joins the tokens with single spaces, so {"a", "b"} is stored as "a b".
          for (const auto& t : doc.title) text += (text.empty() ? "" : " ") + t;
          stored.add_text(kTitle, text);
        }
        if (doc.id) stored.add_u64(kId, *doc.id);
        EXPECT_TRUE(serialize_stored_document(stored, schema, store->begin_document()).ok());
        EXPECT_TRUE(store->end_document().ok());
      }
      EXPECT_TRUE(store->finish().ok());
    }

    // The list must hold distinct doc ids below n, because its length is recorded as the number of
    // deletions. The segment takes on the delete count and opstamp first, and the file is then
    // written through that updated segment.
    if (!options.deleted.empty()) {
      AliveBitsBuilder alive = AliveBitsBuilder::all_alive(n);
      for (uint32_t d : options.deleted) alive.delete_doc(d);
      segment = segment.with_delete_meta(static_cast<uint32_t>(options.deleted.size()), options.delete_opstamp);
      EXPECT_TRUE(write_delete_file(segment, alive).ok());
    }
    segment.meta().untrack_temp_docstore();
    return segment;
  }

  // Records meta.json with exactly these segments, in this order.
  void commit(const std::vector<Segment>& segments) {
    // Starts from the stored meta, so whatever is not changed here carries over. The opstamp grows
    // by one with each commit.
    auto meta = index().load_metas();
    ASSERT_TRUE(meta.ok());
    meta->segments.clear();
    for (const auto& s : segments) meta->segments.push_back(s.meta());
    meta->opstamp += 1;
    ASSERT_TRUE(save_metas(*meta, index().directory()).ok());
  }

  // Commits the whole of committed_, so segments added earlier stay listed and keep their
  // ordinals. A test that wants to drop some has to edit committed_ first.
  Segment add_segment(const std::vector<TestDoc>& docs, const SegmentOptions& options = {}) {
    Segment segment = write_segment(docs, options);
    committed_.push_back(segment);
    commit(committed_);
    return segment;
  }

  void remove_file(const std::string& name) const { std::filesystem::remove(root() / name); }

  // Empty until SetUp() has run, as is index_, so root() and index() must not be used earlier.
  std::optional<MmapDirectory> dir_;
  std::optional<Index> index_;
  std::vector<Segment> committed_;

 private:
  // Reports each write as complete, so the postings serializer runs its normal path with no file
  // behind the positions.
  class DiscardFile final : public FinishingWriter {
   public:
    IoResult<size_t> write(std::span<const uint8_t> bytes) override { return bytes.size(); }
    IoResult<void> flush() override { return ok(); }
    IoResult<void> finish() override { return ok(); }
  };
};

}  // namespace sorvane::testing_support
