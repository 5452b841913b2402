/*
 * Reads a segment back from its files so that tests can compare what was written. The constructor
 * opens the terms, postings, positions and field norm files once; the store is opened anew for
 * each stored_bytes call. Term queries go through field(), which joins one field's sections into
 * an inverted index reader. Many failures are reported to the test framework and replaced by empty
 * results, so a test can carry on and show further mismatches.
 */
#pragma once
// Test helper: the component files of a written segment, opened, with the
// postings of a term read back as (doc, tf, positions) rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sorvane/core/segment.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/postings/inverted_index_reader.h"
#include "sorvane/schema/stored_document.h"
#include "sorvane/store/store_reader.h"

namespace sorvane::testing_support {

inline std::span<const uint8_t> key_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct PostingRow {
  uint32_t doc = 0;
  uint32_t tf = 0;
  std::vector<uint32_t> positions;
  // Rows compare by all three members, so a wrong frequency shows up even when the positions
  // agree.
  friend bool operator==(const PostingRow&, const PostingRow&) = default;
  friend std::ostream& operator<<(std::ostream& os, const PostingRow& r) {
    os << "{doc " << r.doc << " tf " << r.tf << " pos";
    for (uint32_t p : r.positions) os << ' ' << p;
    return os << '}';
  }
};

class WrittenSegment {
 public:
  WrittenSegment(const Index& index, const SegmentMeta& meta)
      : segment_(index, meta),
        terms_(open(SegmentComponent::Terms)),
        postings_(open(SegmentComponent::Postings)),
        positions_(open(SegmentComponent::Positions)),
        fieldnorms_(open(SegmentComponent::FieldNorms)) {}

  const CompositeFile& terms() const { return terms_; }
  const CompositeFile& postings() const { return postings_; }
  const CompositeFile& positions() const { return positions_; }
  const CompositeFile& fieldnorms() const { return fieldnorms_; }

  // Builds a new reader on each call, using the record option of the schema.
  std::shared_ptr<const InvertedIndexReader> field(uint32_t field) const {
    const RecordOption option = segment_.index().schema().get_field_entry(field).field_type.index_record_option();
    auto t = terms_.open_read(field);
    // A field with no terms section counts as empty, not as an error.
    if (!t) return InvertedIndexReader::empty(option);
    // A missing postings or positions section is replaced by an empty slice, so a field written
    // without positions can still be opened.
    auto reader = InvertedIndexReader::open(*t, postings_.open_read(field).value_or(FileSlice::empty()),
                                            positions_.open_read(field).value_or(FileSlice::empty()), option);
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().display());
    return reader.ok() ? *reader : InvertedIndexReader::empty(option);
  }

  // Every posting of the term (its bytes after field id and type letter).
  std::vector<PostingRow> postings_of(uint32_t field, std::string_view term,
                                      RecordOption requested = RecordOption::WithFreqsAndPositions) const {
    std::vector<PostingRow> rows;
    auto reader = this->field(field);
    auto cursor = reader->read_postings({reinterpret_cast<const uint8_t*>(term.data()), term.size()}, requested);
    EXPECT_TRUE(cursor.ok());
    // An absent term gives a cursor result that is ok but holds no value; it returns no rows and
    // reports no failure, so a test can assert absence.
    if (!cursor.ok() || !cursor->has_value()) return rows;
    SegmentPostings& p = **cursor;
    // The cursor already stands on the first posting, so its document is read before the first
    // advance.
    for (DocId d = p.doc(); d != TERMINATED; d = p.advance()) {
      PostingRow row{d, p.term_freq(), {}};
      EXPECT_TRUE(p.load_positions(0, row.positions).ok());
      rows.push_back(std::move(row));
    }
    // Reaching the end marker does not prove the list was read in full, so the cursor is also
    // asked whether an error stopped it.
    EXPECT_FALSE(p.error().has_value());
    return rows;
  }

  // Every dictionary term of the field, in order.
  std::vector<std::string> all_terms(uint32_t field) const {
    std::vector<std::string> out;
    const auto reader = this->field(field);  // the stream borrows its dictionary
    auto stream = reader->terms().range().into_stream();
    while (stream.advance()) out.emplace_back(stream.key().begin(), stream.key().end());
    return out;
  }

  // The stored bytes of a document.
  std::vector<uint8_t> stored_bytes(uint32_t doc) const {
    auto body = segment_.open_read(SegmentComponent::Store);
    EXPECT_TRUE(body.ok());
    auto reader = StoreReader::open(*body, 10);
    EXPECT_TRUE(reader.ok());
    // Returns the document's serialized form without decoding it, which lets tests compare exact
    // bytes.
    auto bytes = reader->document_bytes(doc);
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return {};
    return std::vector<uint8_t>(bytes->bytes().begin(), bytes->bytes().end());
  }

  const Segment& segment() const { return segment_; }

 private:
  CompositeFile open(SegmentComponent c) const {
    auto body = segment_.open_read(c);
    EXPECT_TRUE(body.ok()) << segment_.relative_path(c);
    if (!body.ok()) return CompositeFile::empty();
    auto file = CompositeFile::open(*body);
    EXPECT_TRUE(file.ok());
    return file.ok() ? std::move(*file) : CompositeFile::empty();
  }

  // Must stay the first member: members are initialized in declaration order, and open() reads
  // through the segment while the composite files below are being set up.
  Segment segment_;
  CompositeFile terms_, postings_, positions_, fieldnorms_;
};

}  // namespace sorvane::testing_support
