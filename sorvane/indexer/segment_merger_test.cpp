// Segments written by the segment writer, merged, and read back: against
// the same alive documents indexed afresh (the oracle), and the rules for
// stores, token counts, damaged inputs and errors.

#include "sorvane/indexer/segment_merger.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <variant>

#include "sorvane-columnar/columnar_reader.h"
#include "sorvane-columnar/columnar_serializer.h"
#include "sorvane-columnar/dynamic_column.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/testing/written_segment_test_support.h"

namespace sorvane {
namespace {

using testing_support::PostingRow;
using testing_support::WrittenSegment;

constexpr Field kMergeBody = 0;   // text, positions, norms, stored
constexpr Field kMergeTag = 1;    // text, doc ids only, no norms
constexpr Field kMergeNum = 2;    // u64, indexed with norms, stored
constexpr Field kMergeScore = 3;  // i64, fast only
constexpr Field kMergeLabel = 4;  // text, fast only (several values a document)
constexpr Field kMergeCat = 5;    // facet (indexed, fast)
// 6 "unused": u64, fast, never given a value

Schema merge_schema() {
  // Field ids follow the order of these calls, and the kMerge constants are those positions. A
  // field put in the middle would shift every id after it, so new fields go at the end.
  SchemaBuilder b;
  EXPECT_TRUE(
      b
          .add_field(FieldEntry{
              "body", FieldType::text(TextOptions{
                          TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"}, true, {}, false})})
          .ok());
  EXPECT_TRUE(
      b.add_field(FieldEntry{"tag", FieldType::text(TextOptions{
                                        TextFieldIndexing{RecordOption::Basic, false, "default"}, false, {}, false})})
          .ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"num", FieldType::u64(NumericOptions{true, true, false, true, false})}).ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"score", FieldType::i64(NumericOptions{false, false, true, false, false})}).ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"label", FieldType::text(TextOptions{
                                                  std::nullopt, false, FastFieldTextOptions::is_enabled(true), false})})
                  .ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"cat", FieldType::facet(FacetOptions{false})}).ok());
  EXPECT_TRUE(b.add_field(FieldEntry{"unused", FieldType::u64(NumericOptions{false, false, true, false, false})}).ok());
  return std::move(b).build();
}

// A text-only schema: body with frequencies and positions, norms as asked.
Schema text_only_schema(bool norms, bool stored = true) {
  // The only field is added first, so it gets id 0 and kMergeBody addresses it here as it does in
  // merge_schema.
  SchemaBuilder b;
  EXPECT_TRUE(
      b
          .add_field(FieldEntry{
              "body",
              FieldType::text(TextOptions{
                  TextFieldIndexing{RecordOption::WithFreqsAndPositions, norms, "default"}, stored, {}, false})})
          .ok());
  return std::move(b).build();
}

// Repeats act as weights for a uniform pick: "a" is drawn 4 times in 11, "bee" 2 in 11 and the
// others once each, which gives both long and short posting lists.
const std::vector<std::string> kMergeWords = {"a", "a", "a", "a", "bee", "bee", "cat", "dog", "eel", "fox", "gnu"};

// The same n and seed give the same documents on every platform: the output of mt19937 is fixed by
// the standard, and the modulo avoids the library's distributions, whose results are not. Adding,
// removing or reordering a draw changes all the values drawn after it.
std::vector<DefaultDocument> random_docs(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t k) { return static_cast<uint32_t>(rng() % k); };
  std::vector<DefaultDocument> docs;
  for (uint32_t d = 0; d < n; ++d) {
    DefaultDocument doc;
    // A document gets 0 to 2 body values of 0 to 8 words each, so documents without the field,
    // with an empty text and with several values all occur.
    for (uint32_t v = below(3); v > 0; --v) {
      std::string text;
      for (uint32_t i = below(9); i > 0; --i) {
        text += (text.empty() ? "" : " ") + kMergeWords[below(kMergeWords.size())];
      }
      doc.add_text(kMergeBody, text);
    }
    if (below(2)) doc.add_text(kMergeTag, kMergeWords[below(kMergeWords.size())]);
    // Up to two values from 0 to 29, which may be equal within one document.
    for (uint32_t i = below(3); i > 0; --i) doc.add_u64(kMergeNum, below(30));
    // The cast comes before the subtraction, giving -50 to 49. In uint32_t a draw of 10 would wrap
    // around instead of becoming -40.
    if (below(2)) doc.add_i64(kMergeScore, static_cast<int64_t>(below(100)) - 50);
    for (uint32_t i = below(3); i > 0; --i) doc.add_text(kMergeLabel, kMergeWords[below(kMergeWords.size())]);
    // About one document in three has a facet. The explicit length 3 keeps the zero byte inside
    // "a\0b"; built from the bare literal, the string would end after "a".
    if (below(3) == 0) doc.add_field_value(kMergeCat, doc.add_facet(below(2) ? std::string("a\0b", 3) : "c"));
    docs.push_back(std::move(doc));
  }
  return docs;
}

std::vector<DefaultDocument> body_docs(const std::vector<std::string>& texts) {
  std::vector<DefaultDocument> docs;
  for (const auto& t : texts) {
    DefaultDocument doc;
    doc.add_text(kMergeBody, t);
    docs.push_back(std::move(doc));
  }
  return docs;
}

// Base of the tests here: it holds one index at a time, writes input segments into it and merges
// them. Segments refer to the index they were made with, so make_index has to run before segment,
// claiming or merge.
class SegmentMergerTest : public testing_support::TempDirTest {
 protected:
  void make_index(Schema schema, IndexSettings settings = {}) {
    auto index = testing_support::create_test_index(std::move(schema), settings);
    ASSERT_TRUE(index.ok()) << index.error().display();
    // Replaces an earlier index, so a test can call make_index once for each of its cases.
    index_.emplace(std::move(*index));
  }
  const Index& index() const { return *index_; }

  // A segment of `docs` written by the segment writer, with the given
  // documents deleted.
  Segment segment(const std::vector<DefaultDocument>& docs, const std::vector<uint32_t>& deleted = {}) {
    auto meta = testing_support::write_test_segment(index(), docs);
    EXPECT_TRUE(meta.ok()) << meta.error().display();
    return with_deletes(Segment(index(), *meta), deleted);
  }
  // With nothing to delete, the segment comes back as it was, with no delete file. Otherwise all
  // bits up to the meta's max_doc start alive and the listed ones are cleared. The meta's delete
  // count is the length of the list, so a doc id listed twice would be counted twice.
  Segment with_deletes(Segment segment, const std::vector<uint32_t>& deleted) {
    if (deleted.empty()) return segment;
    AliveBitsBuilder alive = AliveBitsBuilder::all_alive(segment.meta().max_doc());
    for (uint32_t d : deleted) alive.delete_doc(d);
    // The counter gives each set of deletes made by a test its own stamp.
    segment = segment.with_delete_meta(static_cast<uint32_t>(deleted.size()), ++opstamp_);
    EXPECT_TRUE(write_delete_file(segment, alive).ok());
    return segment;
  }
  // The same files under a meta that claims `max_doc` documents.
  Segment claiming(const Segment& segment, uint32_t max_doc) {
    // Keeping the segment id is what makes the new meta point at the existing files. Deletes are
    // not carried over, so a caller that wants them adds them after this call.
    return Segment(index(), SegmentMeta::track(index().inventory(), {segment.id(), max_doc, std::nullopt}, false));
  }

  // Without settings the target uses those of the index, and without a schema the index's schema
  // rules; tests pass their own to merge under rules the inputs were not written with. The merger
  // is opened before the target's files are created, so inputs refused at opening leave no target
  // files.
  EngineResult<SegmentMeta> merge(const std::vector<Segment>& segments, std::optional<IndexSettings> settings = {},
                                  const Schema* schema = nullptr) {
    SORVANE_ASSIGN_OR_RETURN(auto merger, SegmentMerger::open(schema ? *schema : index().schema(), segments));
    const Segment target = new_segment_id(index());
    SORVANE_ASSIGN_OR_RETURN(auto serializer,
                             SegmentSerializer::for_segment(target, settings.value_or(index().settings())));
    // The number of documents is known only once the merge is written, so the target's meta is
    // completed afterwards.
    SORVANE_ASSIGN_OR_RETURN(auto max_doc, merger.write(std::move(serializer)));
    return target.with_max_doc(max_doc).meta();
  }

  std::optional<Index> index_;
  uint64_t opstamp_ = 0;
};

// A field without a section yields an empty vector. Two segments that both lack it therefore
// compare equal, which is what the oracle test expects for the norms of "tag".
std::vector<uint8_t> section_bytes(const CompositeFile& file, Field field) {
  auto section = file.open_read(field);
  if (!section) return {};
  auto bytes = section->read_all();
  EXPECT_TRUE(bytes.ok());
  return std::vector<uint8_t>(bytes->bytes().begin(), bytes->bytes().end());
}

// Every column of a segment's ".fast" file: (name, type code) -> each
// row's values as text.
using FastValues = std::map<std::pair<std::string, int>, std::vector<std::vector<std::string>>>;

FastValues fast_values(const Segment& segment) {
  FastValues out;
  auto body = segment.open_read(SegmentComponent::FastFields);
  EXPECT_TRUE(body.ok());
  auto columnar = columnar::ColumnarReader::open(*body);
  EXPECT_TRUE(columnar.ok());
  if (!columnar.ok()) return out;
  auto keys = (*columnar)->directory().stream();
  EXPECT_TRUE(keys.ok());
  // The directory has one key for each name and type, so a name can come up more than once. The
  // set makes sure its columns are read once, as read_columns returns the handles for a name
  // together.
  std::set<std::string> names;
  for (;;) {
    auto more = keys->advance();
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
    names.emplace(keys->key().begin(), keys->key().end() - 2);  // less the 0x00 and the type code
  }
  const uint32_t rows = (*columnar)->num_rows();
  for (const std::string& name : names) {
    auto handles = (*columnar)->read_columns(name);
    EXPECT_TRUE(handles.ok());
    for (const auto& handle : *handles) {
      auto column = columnar::open_dynamic_column(handle);
      EXPECT_TRUE(column.ok());
      // The type code is part of the key, so a merge that wrote the right values under another
      // column type still compares unequal.
      auto& by_row = out[{name, static_cast<int>(handle.column_type)}];
      // Sized up front so that a row without values stays visible as an empty list, and a column
      // without any value still has its entry.
      by_row.resize(rows);
      std::visit(
          [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            for (uint32_t row = 0; row < rows; ++row) {
              if constexpr (std::is_base_of_v<columnar::DictionaryColumn, C>) {
                // Ordinals count within one segment's dictionary and may differ between segments
                // with equal content, so each one is resolved to its text before comparing.
                std::vector<uint64_t> ords;
                c.term_ord_column.values_for_row(row, ords);
                for (uint64_t ord : ords) {
                  std::string text;
                  EXPECT_TRUE(c.ord_to_str(ord, text).ok());
                  by_row[row].push_back(text);
                }
              } else if constexpr (std::is_same_v<C, columnar::Column<int64_t>> ||
                                   std::is_same_v<C, columnar::Column<uint64_t>> ||
                                   std::is_same_v<C, columnar::Column<bool>>) {
                std::vector<decltype(c.values->get_val(0))> values;
                c.values_for_row(row, values);
                for (auto v : values) by_row[row].push_back(std::to_string(v));
              } else {
                // A type not handled above fails the test instead of being left out of the
                // comparison on both sides.
                ADD_FAILURE() << "column type not used here";
              }
            }
          },
          *column);
    }
  }
  return out;
}

// --- The oracle -------------------------------------------------------------

struct OracleCase {
  // Number of documents in each input segment, in merge order, counted before deletes.
  std::vector<uint32_t> sizes;
  bool with_deletes;
};

// Found by googletest through the parameter's namespace, so a failing case shows its sizes and not
// raw bytes.
void PrintTo(const OracleCase& c, std::ostream* os) {
  *os << "segments of";
  for (uint32_t n : c.sizes) *os << ' ' << n;
  *os << (c.with_deletes ? " with deletes" : " without deletes");
}

class SegmentMergerOracle : public SegmentMergerTest, public ::testing::WithParamInterface<OracleCase> {};

// Writes the inputs, merges them, indexes the surviving documents again as one segment, and
// compares the two part by part: terms, postings, field norms, token counts, stored documents and
// fast columns.
TEST_P(SegmentMergerOracle, MergedSegmentReadsLikeTheAliveDocumentsIndexedAfresh) {
  const OracleCase& c = GetParam();
  make_index(merge_schema());
  // A fixed seed makes a failure repeatable. For {130, 7} with deletes it is 2 * 31 + 1 = 63.
  std::mt19937 rng(static_cast<uint32_t>(c.sizes.size() * 31 + c.with_deletes));
  std::vector<Segment> inputs;
  std::vector<DefaultDocument> alive_docs;
  for (size_t s = 0; s < c.sizes.size(); ++s) {
    // The seed depends on position and size only: {130, 7} uses 130 and 1007. The cases with and
    // without deletes thus start from the same documents.
    std::vector<DefaultDocument> docs = random_docs(c.sizes[s], static_cast<uint32_t>(s * 1000 + c.sizes[s]));
    std::vector<uint32_t> deleted;
    for (uint32_t d = 0; d < docs.size(); ++d) {
      // Deletes about three documents in ten. The draw happens only in cases with deletes, because
      // the flag is tested first.
      if (c.with_deletes && rng() % 10 < 3) {
        deleted.push_back(d);
      } else {
        // Survivors are gathered segment by segment in doc id order. The merge has to number its
        // documents the same way, or the comparisons by doc id below would fail.
        alive_docs.push_back(docs[d]);
      }
    }
    inputs.push_back(segment(docs, deleted));
  }
  auto merged_meta = merge(inputs);
  ASSERT_TRUE(merged_meta.ok()) << merged_meta.error().display();
  auto fresh_meta = testing_support::write_test_segment(index(), alive_docs);
  ASSERT_TRUE(fresh_meta.ok());
  // Has to hold before going on, since the loops below read both segments by doc id up to this
  // count.
  ASSERT_EQ(merged_meta->max_doc(), alive_docs.size());
  WrittenSegment merged(index(), *merged_meta);
  WrittenSegment fresh(index(), *fresh_meta);

  // These are the fields with an inverted index; the fast-only ones are covered by fast_values at
  // the end.
  for (const Field field : {kMergeBody, kMergeTag, kMergeNum, kMergeCat}) {
    const std::vector<std::string> terms = fresh.all_terms(field);
    // Without terms the loop below would compare nothing and still pass.
    EXPECT_FALSE(terms.empty());
    EXPECT_EQ(merged.all_terms(field), terms) << "field " << field;
    for (const std::string& term : terms) {
      EXPECT_EQ(merged.postings_of(field, term), fresh.postings_of(field, term)) << "field " << field << " " << term;
    }
    EXPECT_EQ(section_bytes(merged.fieldnorms(), field), section_bytes(fresh.fieldnorms(), field)) << field;
    // With deletes the counts are estimates (checked on their own below).
    if (!c.with_deletes) {
      EXPECT_EQ(merged.field(field)->total_num_tokens(), fresh.field(field)->total_num_tokens()) << field;
    }
  }
  for (uint32_t d = 0; d < alive_docs.size(); ++d) {
    ASSERT_EQ(merged.stored_bytes(d), fresh.stored_bytes(d)) << "doc " << d;
  }
  const FastValues fresh_fast = fast_values(fresh.segment());
  for (const char* name : {"score", "label", "cat", "unused"}) {
    // Requires each fast field to be present in the fresh segment, even "unused", which has no
    // values. Otherwise a column missing from both sides would go unnoticed.
    EXPECT_TRUE(std::any_of(fresh_fast.begin(), fresh_fast.end(), [&](const auto& c) { return c.first.first == name; }))
        << name;
  }
  EXPECT_EQ(fast_values(merged.segment()), fresh_fast);
}

// Both shapes run with and without deletes. Doc ids of a later segment start after the survivors
// of the earlier ones: in {40, 300, 129} without deletes the third segment begins at 40 + 300 =
// 340.
INSTANTIATE_TEST_SUITE_P(Segments, SegmentMergerOracle,
                         ::testing::Values(OracleCase{{130, 7}, false}, OracleCase{{130, 7}, true},
                                           OracleCase{{40, 300, 129}, false}, OracleCase{{40, 300, 129}, true}));

// --- Terms and deleted documents --------------------------------------------

TEST_F(SegmentMergerTest, DeletedDocumentsTakeTheirTermsAlong) {
  make_index(text_only_schema(true));
  // Deleting doc 1 closes the gap: old docs 0 and 2 become 0 and 1, and the second segment starts
  // at 2.
  const Segment a = segment(body_docs({"apple", "pear", "apple plum"}), {1});
  const Segment b = segment(body_docs({"kiwi apple", "kiwi kiwi"}));
  auto merged_meta = merge({a, b});
  ASSERT_TRUE(merged_meta.ok()) << merged_meta.error().display();
  WrittenSegment merged(index(), *merged_meta);
  // "pear" lived only in the deleted document; "kiwi" only in the second
  // segment, now doc ids 2 and 3.
  EXPECT_EQ(merged.all_terms(kMergeBody), (std::vector<std::string>{"apple", "kiwi", "plum"}));
  // Rows are doc id, term frequency and positions. In "kiwi apple", now doc 2, "apple" is the
  // second word and so has position 1.
  EXPECT_EQ(merged.postings_of(kMergeBody, "apple"), (std::vector<PostingRow>{{0, 1, {0}}, {1, 1, {0}}, {2, 1, {1}}}));
  EXPECT_EQ(merged.postings_of(kMergeBody, "kiwi"), (std::vector<PostingRow>{{2, 1, {0}}, {3, 2, {0, 1}}}));
}

TEST_F(SegmentMergerTest, SegmentWithoutAliveDocumentsIsNotOpened) {
  make_index(text_only_schema(true));
  // Two ways to have nothing alive: every document deleted here, and no document written at all
  // below.
  const Segment all_deleted = segment(body_docs({"gone", "gone too"}), {0, 1});
  const Segment empty = segment({});
  const Segment kept = segment(body_docs({"kept"}));
  // Its files may even be gone: the merge never reads them.
  for (SegmentComponent c : {SegmentComponent::Postings, SegmentComponent::Terms, SegmentComponent::Store}) {
    ASSERT_TRUE(index().directory().delete_file(all_deleted.relative_path(c)).ok());
  }
  auto merger = SegmentMerger::open(index().schema(), std::vector<Segment>{all_deleted, empty, kept});
  ASSERT_TRUE(merger.ok()) << merger.error().display();
  // Just the segment with a living document gets a reader, and the new doc ids count its document
  // alone.
  ASSERT_EQ(merger->readers().size(), 1u);
  EXPECT_EQ(merger->readers()[0]->segment_id(), kept.id());
  EXPECT_EQ(merger->max_doc(), 1u);

  // Nothing alive at all: a valid segment of no document.
  make_index(merge_schema());
  // Uses the schema with all the field kinds, so each component has to cope with zero documents.
  // The result must also open as an ordinary segment.
  const Segment gone = segment(random_docs(3, 1), {0, 1, 2});
  auto merged_meta = merge({gone});
  ASSERT_TRUE(merged_meta.ok()) << merged_meta.error().display();
  EXPECT_EQ(merged_meta->max_doc(), 0u);
  EXPECT_TRUE(WrittenSegment(index(), *merged_meta).all_terms(kMergeBody).empty());
  EXPECT_TRUE(SegmentReader::open(Segment(index(), *merged_meta)).ok());
}

// --- Total tokens -----------------------------------------------------------

TEST_F(SegmentMergerTest, TotalTokensOfASegmentWithDeletes) {
  // 20 documents, 1,000 tokens: the 10 alive ones hold 10 tokens each, the
  // 10 deleted ones 90.
  std::vector<std::string> texts;
  std::vector<uint32_t> deleted;
  for (uint32_t d = 0; d < 20; ++d) {
    std::string text;
    // Even documents get 10 words and odd ones 90, which makes 10 * 10 + 10 * 90 = 1,000 tokens.
    for (int i = 0; i < (d % 2 ? 90 : 10); ++i) text += "w ";
    texts.push_back(text);
    if (d % 2) deleted.push_back(d);
  }
  // The surviving documents hold 100 tokens. With norms off, the expected total is the recorded
  // count scaled by the alive share, 500, well above the true number because the long documents
  // are the deleted ones. With norms on, the lengths of the survivors are added up to exactly 100.
  struct Case {
    bool norms;
    uint64_t expected;
  };
  for (const Case& c : {Case{false, 500},    // 10 / 20 of the recorded 1,000
                        Case{true, 100}}) {  // the alive documents' norms
    make_index(text_only_schema(c.norms));
    const Segment input = segment(body_docs(texts), deleted);
    // A second input without deletes, so that both ways of counting meet in one merge: the totals
    // come to 503 and 103.
    const Segment clean = segment(body_docs({"one two three"}));
    auto merged_meta = merge({input, clean});
    ASSERT_TRUE(merged_meta.ok()) << merged_meta.error().display();
    // The segment without deletes adds its recorded 3.
    EXPECT_EQ(WrittenSegment(index(), *merged_meta).field(kMergeBody)->total_num_tokens(), c.expected + 3)
        << "norms " << c.norms;
  }
}

// --- Document stores --------------------------------------------------------

// Layer-0 checkpoints of a segment's store, as the doc id where each block
// ends.
std::vector<uint32_t> block_ends(const Segment& segment) {
  auto body = segment.open_read(SegmentComponent::Store);
  EXPECT_TRUE(body.ok());
  auto reader = StoreReader::open(*body, 0);
  EXPECT_TRUE(reader.ok());
  std::vector<uint32_t> ends;
  // Each step yields nothing at the end, or a result that may be an error. An error ends the walk
  // early, which leaves the list short and makes the caller's comparison fail.
  SkipLayerCursor cursor = reader->checkpoints();
  while (auto checkpoint = cursor.next()) {
    if (!checkpoint->has_value()) break;
    ends.push_back((*checkpoint)->doc_end);
  }
  return ends;
}

TEST_F(SegmentMergerTest, StoresOfSixBlocksWithoutDeletesAreStackedOthersCopied) {
  // Inputs keep one document per block; the merged store gathers copied
  // documents into one large block, so stacked blocks stand out.
  IndexSettings small_blocks;
  // So small that a single stored document fills a block. The ASSERT on block_ends further down
  // checks this, as the expected ends depend on it.
  small_blocks.docstore_blocksize = 16;
  IndexSettings large_blocks;
  large_blocks.docstore_blocksize = 1 << 20;
  struct Input {
    uint32_t docs;
    std::vector<uint32_t> deleted;
  };
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    // Doc ids, counted from 0 in the merged segment, just past the last document of each block.
    std::vector<uint32_t> expected_ends;
  };
  // A store is stacked, its blocks taken over whole, when it has at least 6 blocks and no deletes;
  // otherwise its documents are copied. In the third case 7 documents less 1 are copied into a
  // block ending at 6, and 6 stacked blocks follow up to 12. In the last, 6 blocks are enough but
  // the delete forces a copy, so 3 + 5 documents share one block ending at 8.
  const std::vector<Case> cases = {
      {"6 blocks stacked, 5 copied", {{6, {}}, {5, {}}}, {1, 2, 3, 4, 5, 6, 11}},
      // Stacking closes the open block of the copied documents first.
      {"copied, then stacked", {{5, {}}, {7, {}}}, {5, 6, 7, 8, 9, 10, 11, 12}},
      {"deletes force a copy", {{7, {2}}, {6, {}}}, {6, 7, 8, 9, 10, 11, 12}},
      {"all copied", {{3, {}}, {6, {0}}}, {8}},
  };
  for (const Case& c : cases) {
    make_index(text_only_schema(false), small_blocks);
    std::vector<Segment> inputs;
    std::vector<std::string> alive_texts;
    for (size_t s = 0; s < c.inputs.size(); ++s) {
      std::vector<std::string> texts;
      for (uint32_t d = 0; d < c.inputs[s].docs; ++d) {
        // Each text names its segment and document, so a document landing on the wrong id cannot
        // compare equal by chance.
        texts.push_back("segment" + std::to_string(s) + " doc" + std::to_string(d));
        const auto& del = c.inputs[s].deleted;
        if (std::find(del.begin(), del.end(), d) == del.end()) alive_texts.push_back(texts.back());
      }
      inputs.push_back(segment(body_docs(texts), c.inputs[s].deleted));
      if (c.inputs[s].deleted.empty()) {
        ASSERT_EQ(block_ends(inputs.back()).size(), c.inputs[s].docs);
      }
    }
    // The large block size applies to the target only; the inputs were written with the small one
    // of the index.
    auto merged_meta = merge(inputs, large_blocks);
    ASSERT_TRUE(merged_meta.ok()) << c.name << ": " << merged_meta.error().display();
    const Segment merged(index(), *merged_meta);
    EXPECT_EQ(block_ends(merged), c.expected_ends) << c.name;
    // The documents line up with the new doc ids either way.
    auto fresh = testing_support::write_test_segment(index(), body_docs(alive_texts));
    ASSERT_TRUE(fresh.ok());
    // The fresh segment uses small blocks and the merged one need not, which does not matter here:
    // the comparison is by document, not by block.
    for (uint32_t d = 0; d < alive_texts.size(); ++d) {
      EXPECT_EQ(WrittenSegment(index(), *merged_meta).stored_bytes(d), WrittenSegment(index(), *fresh).stored_bytes(d))
          << c.name << " doc " << d;
    }
  }
}

TEST_F(SegmentMergerTest, StoreEndingBeforeItsSegmentFailsTheMerge) {
  // A store written for fewer documents than the segment's meta claims
  // (field norms off, so the store is the only part that tells).
  IndexSettings small_blocks;
  small_blocks.docstore_blocksize = 16;
  struct Case {
    const char* name;
    uint32_t written;
    uint32_t claimed;
    std::vector<uint32_t> deleted;
  };
  // At one document per block, 8 blocks without deletes take the stacking path, 3 are too few for
  // it, and a delete sends the 8 to the copying path. Each path has to notice by itself that the
  // store ends before the claimed count.
  const std::vector<Case> cases = {
      {"stacked", 8, 10, {}},
      {"copied", 3, 5, {}},
      {"copied with deletes", 8, 10, {0}},
  };
  for (const Case& c : cases) {
    make_index(text_only_schema(false), small_blocks);
    std::vector<std::string> texts;
    for (uint32_t d = 0; d < c.written; ++d) texts.push_back("doc" + std::to_string(d));
    // Put first, so the short store is met after documents of another segment have been taken
    // over.
    const Segment sound = segment(body_docs({"sound"}));
    // The deletes come after the claim, so the alive bits cover the claimed 10 documents and not
    // just the 8 written.
    const Segment short_store = with_deletes(claiming(segment(body_docs(texts)), c.claimed), c.deleted);
    auto merged = merge({sound, short_store});
    ASSERT_FALSE(merged.ok()) << c.name;
    EXPECT_EQ(merged.error().kind(), EngineError::Kind::DataCorruption) << c.name << ": " << merged.error().display();
  }
}

// --- Errors -----------------------------------------------------------------

TEST_F(SegmentMergerTest, DocumentLimit) {
  struct Case {
    uint64_t alive;
    bool ok;
  };
  // The limit is exclusive: 2^31 - 1 documents pass and 2^31 do not. 4294967296 is 2^32, which
  // would become 0 if the count were cut to 32 bits before the check.
  for (const Case& c : {Case{0, true}, Case{2147483647, true}, Case{2147483648, false}, Case{4294967296, false}}) {
    auto count = merged_doc_count(c.alive);
    ASSERT_EQ(count.ok(), c.ok) << c.alive;
    if (c.ok) {
      EXPECT_EQ(*count, c.alive);
    } else {
      EXPECT_EQ(count.error().kind(), EngineError::Kind::InvalidArgument);
      // The text is compared to the letter, so its spacing and punctuation are part of what must
      // stay the same.
      EXPECT_EQ(*count.error().text(), "The segment resulting from this merge would have " + std::to_string(c.alive) +
                                           " docs,which exceeds the limit 2147483648.");
    }
  }
  // The sum of the segments' alive counts is what is checked, at opening.
  make_index(text_only_schema(false));
  // One small segment is enough. Two metas claiming 2^30 documents each stay below the limit alone
  // and reach 2^31 together, without writing that many documents.
  const Segment small = segment(body_docs({"a"}));
  auto merger =
      SegmentMerger::open(index().schema(), std::vector<Segment>{claiming(small, 1u << 30), claiming(small, 1u << 30)});
  ASSERT_FALSE(merger.ok());
  EXPECT_EQ(*merger.error().text(),
            "The segment resulting from this merge would have 2147483648 docs,which exceeds the limit 2147483648.");
}

TEST_F(SegmentMergerTest, FieldNormsMissingFromASegment) {
  make_index(text_only_schema(false));
  const Segment a = segment(body_docs({"a b"}));
  const Schema with_norms = text_only_schema(true);
  // The inputs were written without norms while the schema given here asks for them. The error has
  // to name the field, not silently fill in lengths.
  auto merged = merge({a, a}, {}, &with_norms);
  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error().kind(), EngineError::Kind::SchemaError);
  EXPECT_EQ(*merged.error().text(),
            "Field norm not found for field body. Was the field set to record norm during indexing?");
}

// A segment whose files are written by hand: 128 documents holding the
// term "t", with or without term frequencies, in a field that records them;
// a ".fast" file of `fast_rows` rows without columns.
Segment hand_written_segment(const Index& index, bool term_freqs, uint32_t fast_rows = 128) {
  constexpr uint32_t kDocs = 128;
  const Segment segment = new_segment_id(index);
  auto serializer = SegmentSerializer::for_segment(segment, index.settings());
  EXPECT_TRUE(serializer.ok());
  // No norms are written for the field, which matches freqs_schema, so this file can be finished
  // at once.
  EXPECT_TRUE(serializer->close_fieldnorms().ok());
  {
    // Both variants open the field as recording frequencies; only the flag given to new_term
    // differs. That is how two segments of one schema come to disagree. The block ends the field
    // serializer's life before the segment is closed.
    auto field = serializer->postings_serializer().open_field_serializer(kMergeBody, RecordOption::WithFreqs, kDocs,
                                                                         std::nullopt);
    EXPECT_TRUE(field.ok());
    EXPECT_TRUE(field->new_term(testing_support::key_bytes("t"), kDocs, term_freqs).ok());
    for (uint32_t d = 0; d < kDocs; ++d) EXPECT_TRUE(field->write_doc(d, 1, {}).ok());
    EXPECT_TRUE(field->end_term().ok());
    EXPECT_TRUE(field->close_field().ok());
  }
  // One empty document for each doc id, because a store shorter than the segment would fail the
  // merge for a different reason than the one under test.
  for (uint32_t d = 0; d < kDocs; ++d) EXPECT_TRUE(serializer->store_writer().append_document({}).ok());
  {
    // Writes through the segment's ".fast" writer, which close() finishes and drops below, so this
    // object has to be gone by then.
    columnar::ColumnarSerializer fast(serializer->fast_field_write());
    EXPECT_TRUE(fast.finalize(fast_rows).ok());
  }
  EXPECT_TRUE(serializer->close().ok());
  return segment.with_max_doc(kDocs);
}

// Has to match the files that hand_written_segment writes: frequencies, but no positions, no norms
// and nothing stored.
Schema freqs_schema() {
  SchemaBuilder b;
  EXPECT_TRUE(
      b.add_field(
           FieldEntry{"body", FieldType::text(TextOptions{
                                  TextFieldIndexing{RecordOption::WithFreqs, false, "default"}, false, {}, false})})
          .ok());
  return std::move(b).build();
}

TEST_F(SegmentMergerTest, TermFrequenciesMustAgreeAcrossSegments) {
  make_index(freqs_schema());
  const Segment with = hand_written_segment(index(), true);
  const Segment without = hand_written_segment(index(), false);
  // Segments that agree merge in both variants, so the refusals below come from the mixture alone.
  ASSERT_TRUE(merge({with, with}).ok());
  ASSERT_TRUE(merge({without, without}).ok());
  // Both orders are tried, as the check must not depend on which segment holds the term first.
  for (const auto& inputs : {std::vector<Segment>{with, without}, std::vector<Segment>{without, with}}) {
    auto merged = merge(inputs);
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().kind(), EngineError::Kind::DataCorruption);
    const DataCorruption* record = merged.error().data_corruption_record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->comment, "Term freqs are inconsistent across segments");
    // The disagreement lies between segments, so no single file is named.
    EXPECT_FALSE(record->filepath.has_value());
  }
}

TEST_F(SegmentMergerTest, SchemaTypeRulesTheMergedColumn) {
  // Segments written while "n" was an i64 field, merged under a schema
  // where it is u64: non-negative values convert, a negative one cannot.
  SchemaBuilder i64_builder;
  ASSERT_TRUE(
      i64_builder.add_field(FieldEntry{"n", FieldType::i64(NumericOptions{false, false, true, false, false})}).ok());
  SchemaBuilder u64_builder;
  ASSERT_TRUE(
      u64_builder.add_field(FieldEntry{"n", FieldType::u64(NumericOptions{false, false, true, false, false})}).ok());
  const Schema as_u64 = std::move(u64_builder).build();
  make_index(std::move(i64_builder).build());
  auto doc_with = [](int64_t v) {
    DefaultDocument doc;
    // "n" is the only field of both schemas and has id 0 in each.
    doc.add_i64(0, v);
    return doc;
  };
  const Segment positive = segment({doc_with(3), doc_with(7)});
  const Segment negative = segment({doc_with(-1)});

  auto merged = merge({positive, positive}, {}, &as_u64);
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  // Compares the column type along with the values: the result must be a U64 column although both
  // inputs hold I64 ones.
  EXPECT_EQ(fast_values(Segment(index(), *merged)),
            (FastValues{{{"n", static_cast<int>(columnar::ColumnType::U64)}, {{"3"}, {"7"}, {"3"}, {"7"}}}}));

  auto refused = merge({positive, negative}, {}, &as_u64);
  ASSERT_FALSE(refused.ok());
  // The refused value surfaces as an io error of kind InvalidInput, not as corruption, since the
  // input files themselves are sound.
  ASSERT_NE(refused.error().io(), nullptr) << refused.error().display();
  EXPECT_EQ(refused.error().io()->kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().io()->message(), "");
}

TEST_F(SegmentMergerTest, FastFieldRowsMustMatchTheSegment) {
  // Rows are doc ids: a ".fast" file of another length would shift the
  // values of every later segment.
  make_index(freqs_schema());
  const Segment sound = hand_written_segment(index(), true);
  // Shows that the hand-written segment merges when its row count is right, so the errors below
  // are due to the rows.
  ASSERT_TRUE(merge({sound, sound}).ok());
  // One row too few and one too many for the 128 documents; both directions must be refused.
  for (uint32_t rows : {127u, 129u}) {
    auto merged = merge({sound, hand_written_segment(index(), true, rows)});
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().kind(), EngineError::Kind::DataCorruption) << merged.error().display();
  }
}

}  // namespace
}  // namespace sorvane
