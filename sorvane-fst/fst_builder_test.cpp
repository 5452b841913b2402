/*
 * Checks the builder from both ends: exact bytes and node fields for small key sets, and keys
 * looked up again through the reader. The error tests refuse a bad second key and then finish
 * normally, or let a sink with a fixed byte budget run out at creation, at finish and in the
 * middle of inserting.
 */
#include "sorvane-fst/fst_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane-fst/fst.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies by length, not up to a terminator, so a key holding a zero byte stays whole; the fan-out
// of 256 below has one.
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes build(const std::vector<std::pair<std::string, uint64_t>>& keys) {
  std::vector<std::pair<Bytes, uint64_t>> entries;
  for (const auto& [k, v] : keys) entries.emplace_back(b(k), v);
  auto r = build_fst_in_memory(entries);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : Bytes{};
}

uint64_t u64_at(const Bytes& bytes, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

// Node bytes (between header and trailer), key count and root address.
struct Expected {
  std::vector<std::pair<std::string, uint64_t>> keys;
  Bytes nodes;
  uint64_t count;
  uint64_t root;
};

TEST(FstBuilder, BytesOfSmallFsts) {
  const std::vector<Expected> cases = {
      {{}, {0x00, 0x00, 0x00}, 0, 18},  // 35 bytes
      {{{"", 0}}, {}, 1, 0},            // 32 bytes
      {{{"", 5}}, {0x05, 0x01, 0x00, 0x40}, 1, 19},
      {{{"test", 0}}, {0x00, 0x10, 0x81, 0xC6, 0xC2, 0xC1}, 1, 21},                                         // 38 bytes
      {{{"ka", 0}, {"la", 1}}, {0x00, 0x10, 0x85, 0x01, 0x00, 0x01, 0x01, 0x6C, 0x6B, 0x11, 0x02}, 2, 26},  // 43 bytes
  };
  // Nodes start at 16 and the root comes last, so its address is 15 plus the node bytes: 3 give
  // 18, 6 give 21, 11 give 26. The empty key with output 0 needs no node, hence root 0 and a bare
  // 32 bytes.
  for (const auto& c : cases) {
    const Bytes fst = build(c.keys);
    ASSERT_EQ(fst.size(), 32 + c.nodes.size());
    EXPECT_EQ(u64_at(fst, 0), 2u);
    EXPECT_EQ(u64_at(fst, 8), 0u);
    EXPECT_EQ(Bytes(fst.begin() + 16, fst.end() - 16), c.nodes);
    EXPECT_EQ(u64_at(fst, fst.size() - 16), c.count);
    EXPECT_EQ(u64_at(fst, fst.size() - 8), c.root);
  }
}

TEST(FstBuilder, OutputIsSplitAlongSharedPrefix) {
  const Bytes bytes = build({{"a", 5}, {"ab", 3}});
  auto fst = Fst::open(OwnedBytes::from_vector(bytes));
  ASSERT_TRUE(fst.ok());
  // Outputs along a path add up: 3 + 2 for "a", 3 + 0 for "ab". The smaller value, 3, is what both
  // keys can share on the first transition.
  EXPECT_EQ(fst->get(b("a")), 5u);
  EXPECT_EQ(fst->get(b("ab")), 3u);
  // Root transition on "a" carries 3; the node after it is final with 2 and
  // its transition on "b" carries 0.
  const auto root = *fst->root();
  const auto t = fst_node_transition(root, 0);
  EXPECT_EQ(t.input, 'a');
  EXPECT_EQ(t.output, 3u);
  const auto mid = *fst->node(t.target);
  EXPECT_TRUE(mid.is_final);
  EXPECT_EQ(fst_node_final_output(mid), 2u);
  EXPECT_EQ(fst_node_transition(mid, 0).output, 0u);
}

TEST(FstBuilder, TransitionIndexAndCountByte) {
  struct Case {
    int fanout;
    bool has_index;
  };
  // 32 is the largest fan-out without an index and 33 the smallest with one.
  for (const Case c : {Case{32, false}, Case{33, true}, Case{256, true}}) {
    std::vector<std::pair<std::string, uint64_t>> keys;
    // One-byte keys from the top of the byte range, in the rising order the builder demands: a
    // fan-out of 32 uses 224 to 255.
    for (int i = 0; i < c.fanout; ++i)
      keys.push_back({std::string(1, static_cast<char>(256 - c.fanout + i)), uint64_t(i)});
    const Bytes bytes = build(keys);
    auto fst = Fst::open(OwnedBytes::from_vector(bytes));
    ASSERT_TRUE(fst.ok());
    const auto root = *fst->root();
    EXPECT_EQ(root.ntrans, uint32_t(c.fanout));
    EXPECT_EQ(root.has_index, c.has_index) << c.fanout;
    // Counts up to 63 sit in the state byte; 256 goes to a count byte of 1.
    const uint8_t state = bytes[fst->root_address()];
    EXPECT_EQ(state & 0x3F, c.fanout == 256 ? 0 : c.fanout);
    if (c.fanout == 256) {
      EXPECT_EQ(bytes[fst->root_address() - 1], 1);
    }
    // The outputs all differ, so a lookup that lands on a neighbouring transition shows up as a
    // wrong value.
    for (const auto& [k, v] : keys) EXPECT_EQ(fst->get(b(k)), v);
  }
}

TEST(FstBuilder, RefusesKeysOutOfOrder) {
  struct Case {
    std::string first, second;
    FstErrorKind kind;
    std::string text;
  };
  // The last pair is not valid UTF-8, so its message lists byte values in brackets.
  const std::vector<Case> cases = {
      {"c", "b", FstErrorKind::OutOfOrder,
       "Error inserting out-of-order key: b. (Previous key was c.) Keys must be\ninserted in lexicographic order."},
      {"b", "b", FstErrorKind::DuplicateKey, "Error inserting duplicate key: b."},
      {"\xff", "\xfe", FstErrorKind::OutOfOrder,
       "Error inserting out-of-order key: [254]. (Previous key was [255].) Keys must be\ninserted in "
       "lexicographic order."},
  };
  for (const auto& c : cases) {
    Bytes out;
    VecWriter sink(out);
    auto builder = FstBuilder::create(sink);
    ASSERT_TRUE(builder.ok());
    ASSERT_TRUE(builder->insert_output(b(c.first), 1).ok());
    auto r = builder->insert_output(b(c.second), 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(fst_error_display(r.error()), c.text);
    EXPECT_EQ(r.error().debug(), "Fst(" + c.text + ")");
    // The builder is unchanged: it still finishes with the first key only.
    ASSERT_TRUE(builder->finish().ok());
    auto fst = Fst::open(OwnedBytes::from_vector(out));
    ASSERT_TRUE(fst.ok());
    EXPECT_EQ(fst->len(), 1u);
    EXPECT_EQ(fst->get(b(c.first)), 1u);
  }
}

// Accepts `budget` bytes, then fails.
class FailingSink final : public Writer {
 public:
  explicit FailingSink(size_t budget) : budget_(budget) {}
  IoResult<size_t> write(std::span<const uint8_t> data) override {
    // An oversized write is refused whole and leaves the budget as it was; nothing is written in
    // part.
    if (data.size() > budget_) return err(IoError(IoErrorKind::Other, "disk full"));
    budget_ -= data.size();
    return data.size();
  }
  IoResult<void> flush() override { return ok(); }

 private:
  size_t budget_;
};

TEST(FstBuilder, SinkErrorsPassThrough) {
  // Creation writes the 16-byte header at once, so a budget of 8 already fails there.
  FailingSink tiny(8);
  EXPECT_FALSE(FstBuilder::create(tiny).ok());
  {
    // Written nodes wait for a run of bytes: the error comes from finish.
    FailingSink sink(16);
    auto builder = FstBuilder::create(sink);
    ASSERT_TRUE(builder.ok());
    ASSERT_TRUE(builder->insert_output(b("ab"), 0).ok());
    ASSERT_TRUE(builder->insert_output(b("c"), 0).ok());  // compiles the node after "a"
    auto r = builder->finish();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "disk full");
  }
  {
    // Or from the insert whose nodes fill a run.
    FailingSink sink(16);
    auto builder = FstBuilder::create(sink);
    ASSERT_TRUE(builder.ok());
    Result<void, FstError> r = ok();
    // Three-byte big-endian keys rise with i: 255 gives 00 00 FF, 256 gives 00 01 00. The count is
    // only an upper bound, as the loop stops at the first error, which comes when the pending
    // bytes reach 8192 and the spent sink refuses them.
    for (uint32_t i = 0; i < 100'000 && r.ok(); ++i) {
      const std::string key = {static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
      r = builder->insert_output(b(key), i * 7919u % 65521u);  // outputs that share no node
    }
    ASSERT_FALSE(r.ok());
    // An insert wraps the sink's error in an FstError of kind Io, while finish returns the IoError
    // itself.
    EXPECT_EQ(r.error().kind(), FstErrorKind::Io);
    EXPECT_EQ(r.error().io_error().message(), "disk full");
  }
}

}  // namespace
}  // namespace sorvane
