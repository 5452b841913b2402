// Random documents written by the segment writer and read back through the
// postings readers, against an in-memory model of every term's postings.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "sorvane/fieldnorm/fieldnorm.h"
#include "sorvane/indexer/segment_writer.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/testing/test_support.h"
#include "sorvane/testing/written_segment_test_support.h"

namespace sorvane {
namespace {

using testing_support::be64;
using testing_support::PostingRow;
using testing_support::WrittenSegment;

constexpr Field kOracleBody = 0;  // text, the record option under test
constexpr Field kOracleNum = 1;   // u64, indexed with field norms

// field -> term -> doc -> positions of the term in the doc
using Model = std::map<Field, std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>>>;

// Skewed vocabulary: "a" is in most documents, so long documents lists
// get full blocks and skip entries.
const std::vector<std::string> kOracleWords = {"a",   "a",   "a",   "a",   "bee",  "bee", "cat", "dog",
                                               "eel", "fox", "gnu", "hen", "ibis", "jay", "kiwi"};

struct Corpus {
  std::vector<DefaultDocument> docs;
  Model model;
  std::vector<uint32_t> body_lengths;
};

Corpus make_corpus(uint32_t num_docs, uint32_t seed) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Corpus c;
  for (uint32_t d = 0; d < num_docs; ++d) {
    DefaultDocument doc;
    uint32_t start = 0, tokens = 0;
    const uint32_t values = below(4);  // 0..3 values of the text field
    for (uint32_t v = 0; v < values; ++v) {
      const uint32_t n = below(9);
      std::string text;
      for (uint32_t i = 0; i < n; ++i) {
        const std::string& w = kOracleWords[below(static_cast<uint32_t>(kOracleWords.size()))];
        text += (i ? " " : "") + w;
        c.model[kOracleBody][w][d].push_back(start + i);
      }
      doc.add_text(kOracleBody, text);
      tokens += n;
      start += n + 1;  // the next value starts after a gap of one
    }
    c.body_lengths.push_back(tokens);
    const uint32_t nums = below(3);
    for (uint32_t i = 0; i < nums; ++i) {
      const uint64_t value = below(20);
      doc.add_u64(kOracleNum, value);
      c.model[kOracleNum][be64(value)][d].push_back(0);
    }
    c.docs.push_back(std::move(doc));
  }
  return c;
}

Schema oracle_schema(RecordOption option) {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_field(FieldEntry{"body", FieldType::text(TextOptions{
                                                 TextFieldIndexing{option, true, "default"}, false, {}, false})})
                  .ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"num", FieldType::u64(NumericOptions{true, true, false, false, false})}).ok());
  return std::move(b).build();
}

// What a reader of a field recording `option` gives for the model's rows.
std::vector<PostingRow> expected_rows(const std::map<uint32_t, std::vector<uint32_t>>& docs, RecordOption option,
                                      bool non_text) {
  std::vector<PostingRow> rows;
  for (const auto& [doc, positions] : docs) {
    PostingRow row{doc, 1, {}};
    if (!non_text && option != RecordOption::Basic) row.tf = static_cast<uint32_t>(positions.size());
    if (!non_text && option == RecordOption::WithFreqsAndPositions) row.positions = positions;
    rows.push_back(row);
  }
  return rows;
}

class SegmentWriterOracle : public testing_support::TempDirTest,
                            public ::testing::WithParamInterface<std::tuple<uint32_t, RecordOption>> {};

TEST_P(SegmentWriterOracle, PostingsReadBackEqualTheModel) {
  const auto [num_docs, option] = GetParam();
  Corpus corpus = make_corpus(num_docs, num_docs * 7 + static_cast<uint32_t>(option));
  auto index = testing_support::create_test_index(oracle_schema(option));
  ASSERT_TRUE(index.ok());
  auto meta = testing_support::add_test_segment(*index, corpus.docs);
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  EXPECT_EQ(meta->max_doc(), num_docs);
  WrittenSegment seg(*index, *meta);

  for (const Field field : {kOracleBody, kOracleNum}) {
    const auto& terms = corpus.model[field];
    std::vector<std::string> model_terms;
    for (const auto& [term, docs] : terms) model_terms.push_back(term);
    EXPECT_EQ(seg.all_terms(field), model_terms) << "field " << field;

    for (const auto& [term, docs] : terms) {
      EXPECT_EQ(seg.postings_of(field, term), expected_rows(docs, option, field == kOracleNum))
          << "field " << field << " term " << term;
      // Asking for less than the field records: doc ids only, tf 1.
      EXPECT_EQ(seg.postings_of(field, term, RecordOption::Basic), expected_rows(docs, RecordOption::Basic, true))
          << "field " << field << " term " << term;

      // Seeking to increasing targets lands on the model's next document.
      auto cursor = seg.field(field)->read_postings(testing_support::key_bytes(term), RecordOption::Basic);
      ASSERT_TRUE(cursor.ok() && cursor->has_value());
      SegmentPostings& p = **cursor;
      for (uint32_t target = 0; target <= num_docs; target += 1 + target % 37) {
        auto next = docs.lower_bound(target);
        const DocId expected = next == docs.end() ? TERMINATED : next->first;
        const DocId before = p.doc();
        const DocId got = p.seek(target);
        // A target at or below the current document leaves the cursor where it is.
        EXPECT_EQ(got, std::max(expected, before == TERMINATED ? expected : before)) << term << " seek " << target;
        if (got == TERMINATED) break;
      }
    }
  }

  // Field norms: the body's token count per document; every document of
  // the segment has a byte.
  auto norms = seg.fieldnorms().open_read(kOracleBody)->read_all();
  ASSERT_TRUE(norms.ok());
  ASSERT_EQ(norms->bytes().size(), num_docs);
  for (uint32_t d = 0; d < num_docs; ++d) {
    EXPECT_EQ(norms->bytes()[d], fieldnorm_to_id(corpus.body_lengths[d])) << "doc " << d;
  }
  uint64_t total_tokens = 0;
  for (uint32_t len : corpus.body_lengths) total_tokens += len;
  EXPECT_EQ(seg.field(kOracleBody)->total_num_tokens(), total_tokens);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SegmentWriterOracle,
                         ::testing::Combine(::testing::Values(1u, 5u, 128u, 129u, 300u, 1000u),
                                            ::testing::Values(RecordOption::Basic, RecordOption::WithFreqs,
                                                              RecordOption::WithFreqsAndPositions)));

}  // namespace
}  // namespace sorvane
