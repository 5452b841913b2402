/*
 * Runs the collector through the real search path over small test indexes and compares the hits as
 * flat rows. Each test adds its segments first and then searches through a newly opened reader.
 * The cases cover ordering, ties across segments, missing values, paging and the schema errors.
 */
#include "sorvane/collector/fast_field_top_collector.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "sorvane/query/all_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

using testing_support::add_test_segment;
using testing_support::create_test_index;

// 0 "body" text (not fast), 1 "uat" i64 fast, 2 "n" u64 fast, 3 "name"
// text fast.
Schema schema() {
  SchemaBuilder b;
  EXPECT_TRUE(
      b.add_field(
           FieldEntry{"body", FieldType::text(TextOptions{
                                  TextFieldIndexing{RecordOption::WithFreqs, true, "default"}, false, {}, false})})
          .ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"uat", FieldType::i64(NumericOptions{true, false, true, false, false})}).ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"n", FieldType::u64(NumericOptions{true, false, true, false, false})}).ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"name", FieldType::text(TextOptions{
                                                 std::nullopt, false, FastFieldTextOptions::is_enabled(true), false})})
                  .ok());
  return std::move(b).build();
}

// A hit flattened to three numbers, so expected lists can be written as brace triples and compared
// whole.
struct Row {
  int64_t value;
  uint32_t segment_ord;
  uint32_t doc_id;
  friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.value << ", " << r.segment_ord << ", " << r.doc_id << "}";
}

class FastFieldTopCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto index = create_test_index(schema());
    ASSERT_TRUE(index.ok());
    index_.emplace(std::move(*index));
  }
  // Adds one segment whose doc ids follow the list order. A nullopt leaves out only the "uat"
  // value; the document itself still exists and matches.
  void add(const std::vector<std::optional<int64_t>>& uats) {
    std::vector<DefaultDocument> docs;
    for (const auto& uat : uats) {
      DefaultDocument doc;
      doc.add_text(0, "a");
      if (uat) doc.add_i64(1, *uat);
      doc.add_u64(2, 1);
      doc.add_text(3, "x");
      docs.push_back(std::move(doc));
    }
    ASSERT_TRUE(add_test_segment(*index_, docs).ok());
  }
  // Opens a reader on each call so that segments added earlier are seen, and hands back the result
  // unchecked so that tests can inspect errors.
  EngineResult<FastFieldTopCollector::Fruit> run(const FastFieldTopCollector& collector) {
    auto reader = IndexReader::open(*index_);
    EXPECT_TRUE(reader.ok());
    return search(*reader->searcher(), AllQuery(), collector);
  }
  std::vector<Row> rows(const FastFieldTopCollector& collector) {
    auto hits = run(collector);
    EXPECT_TRUE(hits.ok()) << (hits.ok() ? "" : hits.error().display());
    std::vector<Row> out;
    for (const auto& h : *hits) out.push_back({h.value, h.key.segment_ord, h.key.doc_id});
    return out;
  }
  std::optional<Index> index_;
};

// What a document without a value reports: key 0 maps to kMin under Descending, and 2^64 - 1 to
// kMax under Ascending.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST_F(FastFieldTopCollectorTest, OrdersByValueWithMissingValuesLastInBothOrders) {
  // Must come before the first add: the field is looked up in collect_segment, which does not run
  // without a segment.
  EXPECT_EQ(rows(FastFieldTopCollector("nope", SortOrder::Descending, 10, 0)), std::vector<Row>{});  // no segments
  add({5, -3, std::nullopt, 100});
  add({0, 5});
  struct Case {
    SortOrder order;
    size_t limit, offset;
    std::vector<Row> rows;
  };
  // With limit 2 and offset 1 the merge keeps 100, 5 and 5, then skips 100; the tied fives stay in
  // segment order. Limit 0 gives an empty page.
  for (const Case& c : std::vector<Case>{
           {SortOrder::Descending, 10, 0, {{100, 0, 3}, {5, 0, 0}, {5, 1, 1}, {0, 1, 0}, {-3, 0, 1}, {kMin, 0, 2}}},
           {SortOrder::Ascending, 10, 0, {{-3, 0, 1}, {0, 1, 0}, {5, 0, 0}, {5, 1, 1}, {100, 0, 3}, {kMax, 0, 2}}},
           {SortOrder::Descending, 2, 1, {{5, 0, 0}, {5, 1, 1}}},
           {SortOrder::Ascending, 0, 0, {}},
       }) {
    EXPECT_EQ(rows(FastFieldTopCollector("uat", c.order, c.limit, c.offset)), c.rows);
  }
}

TEST_F(FastFieldTopCollectorTest, FieldErrors) {
  // One segment is needed for the field checks to run at all.
  add({1});
  struct Case {
    const char* field;
    std::string text;
  };
  // "body" is both text and not fast, and gets the first message because the fast test precedes
  // the type test. The other two are fast and fail on type.
  for (const Case& c : std::vector<Case>{
           {"body", "Field \"body\" is not a fast field."},
           {"n", "Field \"n\" is of type U64!=I64"},
           {"name", "Field \"name\" is of type Str!=I64"},
       }) {
    auto r = run(FastFieldTopCollector(c.field, SortOrder::Descending, 10, 0));
    ASSERT_FALSE(r.ok()) << c.field;
    EXPECT_EQ(r.error().kind(), EngineError::Kind::SchemaError) << c.field;
    EXPECT_EQ(*r.error().text(), c.text);
  }
  // This error is passed on from the schema lookup, so only the failure is checked, not its text.
  EXPECT_FALSE(run(FastFieldTopCollector("missing", SortOrder::Descending, 10, 0)).ok());
}

}  // namespace
}  // namespace sorvane
