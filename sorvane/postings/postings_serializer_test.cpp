#include "sorvane/postings/postings_serializer.h"

#include <gtest/gtest.h>

#include <string>

#include "sorvane/testing/postings_test_support.h"

namespace sorvane {
namespace {

using testing_support::Bytes;
using testing_support::key;
using testing_support::MemorySegment;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes u32le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

struct Doc {
  uint32_t doc;
  uint32_t tf;
};

void write_term(PostingsSerializer& s, std::string_view term, const std::vector<Doc>& docs, bool freqs,
                uint32_t doc_freq = 0) {
  ASSERT_TRUE(s.new_term(key(term), doc_freq, freqs));
  for (const Doc& d : docs) ASSERT_TRUE(s.write_doc(d.doc, d.tf, {}));
  ASSERT_TRUE(s.end_term());
}

TEST(PostingsSerializer, ShortTermsAreVIntTails) {
  MemorySegment seg;
  auto field = seg.serializer.open_field_serializer(0, RecordOption::WithFreqs, 42, std::nullopt);
  ASSERT_TRUE(field);
  write_term(*field, "a", {{5, 3}}, true);
  write_term(*field, "b", {{3, 1}, {10, 2}}, false);  // frequencies not recorded
  ASSERT_TRUE(field->close_field());
  ASSERT_TRUE(seg.serializer.close());

  EXPECT_EQ(seg.section(seg.postings), concat({{42, 0, 0, 0, 0, 0, 0, 0}, {0x85, 0x83}, {0x83, 0x87}}));
  EXPECT_EQ(seg.info("a"), (TermInfo{1, 0, 2, 0, 0}));
  EXPECT_EQ(seg.info("b"), (TermInfo{2, 2, 4, 0, 0}));
  EXPECT_TRUE(seg.section(seg.positions).empty());
}

TEST(PostingsSerializer, FullBlocksOfABasicField) {
  MemorySegment seg;
  auto field = seg.serializer.open_field_serializer(0, RecordOption::Basic, 0, std::nullopt);
  ASSERT_TRUE(field);
  std::vector<Doc> docs;
  for (uint32_t d = 0; d < 128; ++d) docs.push_back({d, 0});
  write_term(*field, "a", docs, false);
  docs.push_back({200, 0});
  write_term(*field, "b", docs, false);
  ASSERT_TRUE(field->close_field());
  ASSERT_TRUE(seg.serializer.close());

  // 0..127: every delta minus one is 0, width 0, so the block is empty.
  const Bytes a = {0x85, 0x7f, 0x00, 0x00, 0x00, 0x40};
  // One more doc: the tail delta counts from the block's last doc, 200 - 127.
  const Bytes b = {0x85, 0x7f, 0x00, 0x00, 0x00, 0x40, 0x80 | 73};
  EXPECT_EQ(seg.postings_body(), concat({a, b}));
  EXPECT_EQ(seg.info("a"), (TermInfo{128, 0, 6, 0, 0}));
  EXPECT_EQ(seg.info("b"), (TermInfo{129, 6, 13, 0, 0}));
}

TEST(PostingsSerializer, FrequencyBlocksWithoutFieldNorms) {
  MemorySegment seg;
  auto field = seg.serializer.open_field_serializer(0, RecordOption::WithFreqs, 0, std::nullopt);
  ASSERT_TRUE(field);
  std::vector<Doc> docs;
  for (uint32_t i = 0; i < 128; ++i) docs.push_back({i * 2 + 1, 1});  // doc 1, 3, 5, ...: deltas minus one all 1
  docs.push_back({300, 4});
  write_term(*field, "a", docs, true);
  ASSERT_TRUE(field->close_field());
  ASSERT_TRUE(seg.serializer.close());

  // Skip entry: last doc 255, width 1 | 0x40, tf width 0 (all tf 1), no
  // block maximum without field norms.
  const Bytes skip = concat({{0x88}, u32le(255), {0x41, 0x00, 0x00, 0x00}});
  const Bytes doc_block(16, 0xff);       // width 1, every value 1
  const Bytes tail = {0x80 | 45, 0x84};  // 300 - 255, then tf 4 as is
  EXPECT_EQ(seg.postings_body(), concat({skip, doc_block, tail}));
}

// Two (fieldnorm id, tf) pairs with equal tf / (norm + tf), above that of
// (3, 1), found in the field's own normalisers.
struct TiedPairs {
  FieldnormId id_a, id_b;
  uint32_t tf_a, tf_b;
};
TiedPairs find_tie(const Bm25Weight& w) {
  for (int a = 0; a < 41; ++a)
    for (int b = a + 1; b < 41; ++b)
      for (uint32_t ta = 1; ta < 40; ++ta)
        for (uint32_t tb = 1; tb < 40; ++tb)
          if (ta != tb && w.tf_factor(FieldnormId(a), ta) == w.tf_factor(FieldnormId(b), tb) &&
              w.tf_factor(FieldnormId(a), ta) > w.tf_factor(3, 1))
            return {FieldnormId(a), FieldnormId(b), ta, tb};
  ADD_FAILURE() << "no tie";
  return {};
}

TEST(PostingsSerializer, BlockMaximaWithPositions) {
  // 128 docs, almost all with length 3; avgdl 1 (128 tokens over 128 docs)
  // makes exact ties easy to find, e.g. (1, tf 1) and (5, tf 4).
  Bytes norms(128, 3);
  const auto weight = Bm25Weight::for_one_term(0, 128, 1.0f);
  const TiedPairs tie = find_tie(weight);
  norms[5] = tie.id_a;
  norms[100] = tie.id_b;

  MemorySegment seg;
  auto field = seg.serializer.open_field_serializer(0, RecordOption::WithFreqsAndPositions, 128,
                                                    FieldNormReader::for_bytes(OwnedBytes::from_vector(norms)));
  ASSERT_TRUE(field);
  auto write = [&](std::string_view term, auto tf_of) {
    ASSERT_TRUE(field->new_term(key(term), 128, true));
    for (uint32_t d = 0; d < 128; ++d) {
      const uint32_t tf = tf_of(d);
      std::vector<uint32_t> deltas(tf, 1);
      ASSERT_TRUE(field->write_doc(d, tf, deltas));
    }
    ASSERT_TRUE(field->end_term());
  };
  // Equal best scores at docs 5 and 100: the later one is kept. Every other
  // doc has tf 1 at length 3, which scores lower.
  write("a", [&](uint32_t d) { return d == 5 ? tie.tf_a : d == 100 ? tie.tf_b : 1u; });

  // A tf of 300 is the block maximum, stored as 255.
  write("b", [](uint32_t d) { return d == 64 ? 300u : 1u; });
  ASSERT_TRUE(field->new_term(key("c"), 1, false));  // no frequencies: no positions
  ASSERT_TRUE(field->write_doc(7, 0, {}));
  ASSERT_TRUE(field->end_term());
  ASSERT_TRUE(field->close_field());
  ASSERT_TRUE(seg.serializer.close());

  EXPECT_GT(weight.tf_factor(tie.id_a, tie.tf_a), weight.tf_factor(3, 1));
  const Bytes body = seg.postings_body();
  const uint32_t sum_a = 126 + tie.tf_a + tie.tf_b;
  const Bytes skip_a = concat({{0x8c}, u32le(127), {0x40}, {0}, u32le(sum_a), {tie.id_b, uint8_t(tie.tf_b)}});
  ASSERT_GE(body.size(), skip_a.size());
  // The tf width depends on the tie; compare the entry around it.
  Bytes got_a(body.begin(), body.begin() + 13);
  got_a[6] = 0;
  EXPECT_EQ(got_a, skip_a);

  const TermInfo b = seg.info("b");
  const Bytes skip_b = concat({{0x8c}, u32le(127), {0x40, 9}, u32le(127 + 300), {3, 255}});
  EXPECT_EQ(Bytes(body.begin() + b.postings_start, body.begin() + b.postings_start + 13), skip_b);

  // "c" has no positions and takes the single byte 0x80.
  const TermInfo c = seg.info("c");
  EXPECT_EQ(c.positions_end - c.positions_start, 1u);
  const Bytes pos = seg.section(seg.positions);
  EXPECT_EQ(pos[c.positions_start], 0x80);
  EXPECT_EQ(pos.size(), c.positions_end);
  EXPECT_EQ(Bytes(body.begin() + c.postings_start, body.end()), (Bytes{0x87}));
}

TEST(PostingsSerializer, ExactlyOneBlockOfPositions) {
  MemorySegment seg;
  auto field = seg.serializer.open_field_serializer(0, RecordOption::WithFreqsAndPositions, 0, std::nullopt);
  ASSERT_TRUE(field);
  ASSERT_TRUE(field->new_term(key("a"), 1, true));
  std::vector<uint32_t> deltas(128, 1);
  deltas[0] = 0;
  ASSERT_TRUE(field->write_doc(0, 128, deltas));
  ASSERT_TRUE(field->end_term());
  ASSERT_TRUE(field->new_term(key("b"), 1, true));
  const uint32_t few[] = {3, 300};
  ASSERT_TRUE(field->write_doc(2, 2, few));
  ASSERT_TRUE(field->end_term());
  ASSERT_TRUE(field->close_field());
  ASSERT_TRUE(seg.serializer.close());

  Bytes block;
  {
    std::array<uint32_t, 128> v{};
    for (size_t i = 0; i < 128; ++i) v[i] = deltas[i];
    pack_block(v, 1, block);
  }
  const Bytes a = concat({{0x81, 0x01}, block});  // one width byte, one block, no tail
  const Bytes b = {0x80, 0x83, 0x2c, 0x82};       // no blocks, tail 3, 300
  EXPECT_EQ(seg.section(seg.positions), concat({a, b}));
  EXPECT_EQ(seg.info("a"), (TermInfo{1, 0, 3, 0, a.size()}));
  EXPECT_EQ(seg.info("b"), (TermInfo{1, 3, 5, a.size(), a.size() + b.size()}));
  // Postings: doc 0 tf 128 (VInt 0x80 0x00 0x81), doc 2 tf 2.
  EXPECT_EQ(seg.postings_body(), (Bytes{0x80, 0x00, 0x81, 0x82, 0x82}));
}

TEST(PostingsSerializer, TermsMustIncrease) {
  MemorySegment seg;
  auto field = seg.serializer.open_field_serializer(0, RecordOption::Basic, 0, std::nullopt);
  ASSERT_TRUE(field);
  write_term(*field, "b", {{1, 0}}, false);
  EXPECT_FALSE(field->new_term(key("a"), 0, false));
}

}  // namespace
}  // namespace sorvane
