/*
 * Checks the postings writers at two points: the bytes a term's recorder leaves in the arena, and
 * the postings and positions those bytes become when replayed into an in-memory segment. Text
 * tests push hand-built token streams through a field's writer into an IndexingContext, read a
 * recorder back, then sort the term records and serialize them as field 0. Others compare queued
 * with immediate recording, check the order of term keys, or index JSON values through JsonIndex.
 * Expected bytes are VInts whose last byte has its top bit set, so 0x87 is 7 and 0x80 is 0.
 */
#include "sorvane/postings/postings_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "sorvane/postings/json_postings_writer.h"
#include "sorvane/testing/postings_test_support.h"
#include "sorvane/testing/test_support.h"
#include "sorvane/tokenizer/pre_tokenized_string.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace sorvane {
namespace {

using testing_support::be64;
using testing_support::Bytes;
using testing_support::key;
using testing_support::MemorySegment;

// The one field added here is field 0, which is why text_key starts with four zero bytes and the
// tests ask for get_for_field(0).
Schema text_schema(RecordOption record) {
  SchemaBuilder b;
  TextOptions options;
  options.indexing = TextFieldIndexing{record, true, "default"};
  EXPECT_TRUE(b.add_field(FieldEntry{"body", FieldType::text(options)}));
  return std::move(b).build();
}

// The length 5 is spelled out because the literal starts with zero bytes; without it the string
// would end at the first one and be empty. These five bytes are what a writer cuts off with
// subspan(5) on replay.
std::string text_key(std::string_view text) { return std::string("\0\0\0\0s", 5) + std::string(text); }

// Finds the term by walking the whole index and returns a copy of its recorder. R has to be the
// type the writer stored, because read_value takes the entry's bytes as an R. A missing term fails
// the test without stopping it: the caller gets a default R and `list` keeps its old content.
template <class R>
R recorder(const IndexingContext& ctx, std::string_view term_key, Bytes* list = nullptr) {
  std::optional<R> found;
  ctx.term_index.for_each([&](std::span<const uint8_t> k, Addr value) {
    if (std::string_view(reinterpret_cast<const char*>(k.data()), k.size()) == term_key) {
      found = ctx.term_index.read_value<R>(value);
    }
  });
  EXPECT_TRUE(found) << "no term";
  if (found && list) {
    list->clear();
    found->stack.read_to_end(ctx.arena, *list);
  }
  return found.value_or(R{});
}

// Lets a test choose the text and position of each token, with no analyzer in between. Position
// lengths stay at Token's default, which the expected end positions take to be 1.
PreTokenizedStream tokens(std::vector<std::pair<std::string, uint64_t>> texts_and_positions) {
  PreTokenizedString s;
  for (auto& [text, position] : texts_and_positions) {
    Token t;
    t.text = text;
    t.position = position;
    s.tokens.push_back(t);
  }
  return PreTokenizedStream(std::move(s));
}

// Replays field 0 of `ctx` into an in-memory segment.
void serialize_field0(PostingsWriter& writer, const IndexingContext& ctx, RecordOption option, MemorySegment& seg) {
  // All terms in `ctx` go to this one writer and lose their field id on the way, so `ctx` may hold
  // terms of field 0 only.
  const auto records = sorted_term_records(ctx);
  auto field = seg.serializer.open_field_serializer(0, option, writer.total_num_tokens(), std::nullopt);
  ASSERT_TRUE(field);
  ASSERT_TRUE(writer.serialize(records, ctx, *field));
  ASSERT_TRUE(field->close_field());
  ASSERT_TRUE(seg.serializer.close());
}

TEST(PostingsWriter, RecorderBytesAndReplay) {
  struct Case {
    RecordOption option;
    std::vector<std::pair<uint32_t, std::vector<std::string>>> docs;  // doc, tokens at positions 0, 1, ...
    Bytes list;                                                       // the recorder bytes of term "a"
    Bytes postings;                                                   // "a"'s postings after replay
    Bytes positions;                                                  // "a"'s positions after replay
  };
  // The fourth case's list reads: doc 1, position 1 stored as 2, the closing 0, doc delta 3 (doc
  // 4), position 0 stored as 1. The last document is still open and has no closing 0. Replay gives
  // doc deltas 1 and 3, then frequencies 1 and 1; the position deltas 1 and 0 follow a leading
  // 0x80. In the last case the list stops after doc delta 3, as doc 4's frequency of 2 is still in
  // the recorder.
  const Case cases[] = {
      // Three occurrences in doc 7: the tf stays in the recorder.
      {RecordOption::WithFreqs, {{7, {"a", "a", "a"}}}, {0x87}, {0x87, 0x83}, {}},
      // a, b, a: positions 0 and 2 stored as 1 and 3; deltas 0, 2.
      {RecordOption::WithFreqsAndPositions,
       {{0, {"a", "b", "a"}}},
       {0x80, 0x81, 0x83},
       {0x80, 0x82},
       {0x80, 0x80, 0x82}},
      // Docs 3 and 10 of a basic field.
      {RecordOption::Basic, {{3, {"a", "a"}}, {10, {"a"}}}, {0x83, 0x87}, {0x83, 0x87}, {}},
      // Two docs with positions: 0x80 closes the first doc.
      {RecordOption::WithFreqsAndPositions,
       {{1, {"b", "a"}}, {4, {"a"}}},
       {0x81, 0x82, 0x80, 0x83, 0x81},
       {0x81, 0x83, 0x81, 0x81},
       {0x80, 0x81, 0x80}},
      {RecordOption::WithFreqs, {{1, {"a"}}, {4, {"a", "a"}}}, {0x81, 0x81, 0x83}, {0x81, 0x83, 0x81, 0x82}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    const Schema schema = text_schema(c.option);
    PerFieldPostingsWriter writers(schema);
    PostingsWriter& writer = writers.get_for_field(0);
    IndexingContext ctx;
    std::string buffer = text_key("");
    uint64_t count = 0;
    for (const auto& [doc, texts] : c.docs) {
      std::vector<std::pair<std::string, uint64_t>> toks;
      for (uint64_t i = 0; i < texts.size(); ++i) toks.emplace_back(texts[i], i);
      auto stream = tokens(toks);
      // A new state per document starts its positions at 0 again; carried over, it would shift the
      // tokens of the second document.
      PositionState state;
      writer.index_text(doc, stream, buffer, ctx, state);
      EXPECT_EQ(state.num_tokens, texts.size());
      count += texts.size();
    }
    EXPECT_EQ(buffer, text_key(""));
    EXPECT_EQ(writer.total_num_tokens(), count);
    Bytes list;
    // Each option has its own recorder type, and an entry has to be read back as the type it was
    // written with.
    switch (c.option) {
      case RecordOption::Basic: recorder<DocRecorder>(ctx, text_key("a"), &list); break;
      case RecordOption::WithFreqs: recorder<FreqRecorder>(ctx, text_key("a"), &list); break;
      case RecordOption::WithFreqsAndPositions: recorder<PositionRecorder>(ctx, text_key("a"), &list); break;
    }
    EXPECT_EQ(list, c.list);

    MemorySegment seg;
    serialize_field0(writer, ctx, c.option, seg);
    // Looked up without the five prefix bytes, which replay removed. The offsets count from the
    // start of the postings body and of the positions section.
    const TermInfo info = seg.info("a");
    const Bytes body = seg.postings_body();
    EXPECT_EQ(Bytes(body.begin() + info.postings_start, body.begin() + info.postings_end), c.postings);
    const Bytes pos = seg.section(seg.positions);
    EXPECT_EQ(Bytes(pos.begin() + info.positions_start, pos.begin() + info.positions_end), c.positions);
  }
  // The freq recorder of the first case keeps tf 3.
  const Schema schema = text_schema(RecordOption::WithFreqs);
  PerFieldPostingsWriter writers(schema);
  IndexingContext ctx;
  // Three calls for the same doc raise one open frequency. It is not in the byte list yet, so the
  // check below reads it from the recorder itself.
  for (int i = 0; i < 3; ++i) writers.get_for_field(0).subscribe(7, 0, key(text_key("a")), ctx);
  EXPECT_EQ(recorder<FreqRecorder>(ctx, text_key("a")).current_tf, 3u);
}

// Every term and its recorder bytes, by key.
std::map<std::string, Bytes> recorded_lists(const IndexingContext& ctx) {
  std::map<std::string, Bytes> lists;
  ctx.term_index.for_each([&](std::span<const uint8_t> k, Addr value) {
    Bytes list;
    // Every recorder begins with its byte list's header, so reading the value as an ArenaByteList
    // works for all three options.
    ctx.term_index.read_value<ArenaByteList>(value).read_to_end(ctx.arena, list);
    lists.emplace(std::string(k.begin(), k.end()), std::move(list));
  });
  return lists;
}

// Queued tokens, recorded in runs that span documents, give the term index
// value by value recording gives: every recorder's bytes, counts, states.
TEST(PostingsWriter, QueuedTextRecordsWhatImmediateTextRecords) {
  for (const RecordOption option :
       {RecordOption::Basic, RecordOption::WithFreqs, RecordOption::WithFreqsAndPositions}) {
    SCOPED_TRACE(static_cast<int>(option));
    const Schema schema = text_schema(option);
    PerFieldPostingsWriter immediate_writers(schema), queued_writers(schema);
    PostingsWriter& immediate = immediate_writers.get_for_field(0);
    PostingsWriter& queued = queued_writers.get_for_field(0);
    // Separate contexts keep the two results apart, while one `buffer` can serve both writers
    // because each call leaves it holding just the prefix.
    IndexingContext immediate_ctx, queued_ctx;
    std::string buffer = text_key("");
    // Many runs' worth of tokens; terms repeat within and across documents
    // and values.
    for (uint32_t doc = 0; doc < 300; ++doc) {
      PositionState immediate_state, queued_state;
      // The loops yield 1,350 tokens in all. The queue is recorded at the end of the first value
      // that brings it to 256 or more, which makes five runs and leaves a remainder queued after
      // the last document.
      for (uint32_t value = 0; value < 1 + doc % 2; ++value) {
        std::vector<std::pair<std::string, uint64_t>> toks;
        for (uint32_t i = 0; i < 1 + (doc * 7 + value) % 5; ++i) {
          // Doc 1, for example, gets t13, t16, t2 in its first value and t13, t16, t2, t5 in its
          // second, so three of its terms occur twice.
          toks.emplace_back("t" + std::to_string((doc * 13 + i * 3) % 17), i);
        }
        // Reading a stream uses it up, so each writer needs its own.
        auto a = tokens(toks);
        auto b = tokens(toks);
        immediate.index_text(doc, a, buffer, immediate_ctx, immediate_state);
        queued.queue_text(doc, b, buffer, queued_ctx, queued_state);
        EXPECT_EQ(buffer, text_key(""));
      }
      // Queueing updates the state at once, so both states must agree here even while the
      // document's tokens are still waiting to be recorded.
      EXPECT_EQ(queued_state.num_tokens, immediate_state.num_tokens);
      EXPECT_EQ(queued_state.end_position, immediate_state.end_position);
    }
    // Before another call records, the queue goes first: the term's
    // documents stay in increasing order.
    auto last = tokens({{"t0", 0}});
    PositionState immediate_state, queued_state;
    immediate.index_text(300, last, buffer, immediate_ctx, immediate_state);
    auto last_queued = tokens({{"t0", 0}});
    queued.queue_text(300, last_queued, buffer, queued_ctx, queued_state);
    immediate.subscribe(301, 0, key(text_key("t0")), immediate_ctx);
    queued.subscribe(301, 0, key(text_key("t0")), queued_ctx);
    // The subscribe call has already emptied the queue, so this finds nothing to do; it keeps to
    // the rule that the term index is complete only after flush_queued.
    queued.flush_queued(queued_ctx);

    EXPECT_EQ(queued.total_num_tokens(), immediate.total_num_tokens());
    const auto expected = recorded_lists(immediate_ctx);
    // 13 and 17 share no factor, so 17 consecutive documents start at 17 different terms and t0 to
    // t16 all occur.
    EXPECT_EQ(expected.size(), 17u);
    EXPECT_EQ(recorded_lists(queued_ctx), expected);
  }
}

TEST(PostingsWriter, TermRecordsAreInKeyByteOrder) {
  // Keys that tie or differ around the 16 key bytes compared as numbers:
  // zero bytes at the end, a difference past byte 16, prefixes, fields.
  const std::vector<std::string> sorted = {
      std::string("\0\0\0\0s", 5),
      std::string("\0\0\0\0sab", 7),
      std::string("\0\0\0\0sab\0", 8),
      std::string("\0\0\0\0sab\0\0\0\0\0\0\0\0\0\0\0", 18),
      std::string("\0\0\0\0sab\0\0\0\0\0\0\0\0\0\0\0\1", 19),
      std::string("\0\0\0\0sabcdefghijklmnopq", 22),
      std::string("\0\0\0\0sabcdefghijklmnopr", 22),
      std::string("\0\0\0\0sabcdefghijklz", 18),
      std::string("\0\0\0\0s\xff", 6),
      std::string("\0\0\0\1sa", 6),
  };
  IndexingContext ctx;
  // Keys go in from last to first, so insertion order cannot pass for the expected one. Testing
  // `i` before the decrement ends the loop at 0 without using a wrapped index.
  for (size_t i = sorted.size(); i-- > 0;) {
    RecorderPostingsWriter<DocRecorder>::record(0, 0, as_bytes(sorted[i]), ctx);
  }
  std::vector<std::string> got;
  for (const TermRecord& r : sorted_term_records(ctx)) got.emplace_back(r.key.begin(), r.key.end());
  EXPECT_EQ(got, sorted);
}

TEST(PostingsWriter, ManyTermRecordsAreInKeyByteOrder) {
  // Thousands of keys, beyond what a sort does by insertion: two fields,
  // shared prefixes longer than the 16 bytes compared as numbers, zero and
  // 0xff bytes, keys that are prefixes of others, values of 0 to 40 bytes.
  std::mt19937 rng(7);
  // std::string compares its chars as unsigned bytes, so the set is already in the expected order,
  // 0xff after the letters. It also drops repeated draws, which would otherwise appear twice in
  // the expected list but once in the index.
  std::set<std::string> keys;
  const std::string stems[] = {"", "a", "ab", std::string("ab\0", 3), "abcdefghijklmnopqrstu", "zz\xff"};
  for (int i = 0; i < 6000; ++i) {
    std::string k(4, '\0');
    k[3] = static_cast<char>(rng() % 2);
    k += 's';
    k += stems[rng() % std::size(stems)];
    const size_t extra = rng() % 20;
    // About one byte in four is arbitrary and the others are a, b or c, so many keys share a
    // prefix and differ late.
    for (size_t j = 0; j < extra; ++j) k += static_cast<char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 3);
    keys.insert(k);
  }
  IndexingContext ctx;
  for (const std::string& k : keys) RecorderPostingsWriter<DocRecorder>::record(0, 0, as_bytes(k), ctx);
  std::vector<std::string> got;
  for (const TermRecord& r : sorted_term_records(ctx)) got.emplace_back(r.key.begin(), r.key.end());
  EXPECT_EQ(got, std::vector<std::string>(keys.begin(), keys.end()));
}

TEST(PostingsWriter, PositionsAcrossValuesAndLongTokens) {
  const Schema schema = text_schema(RecordOption::WithFreqsAndPositions);
  PerFieldPostingsWriter writers(schema);
  PostingsWriter& writer = writers.get_for_field(0);
  IndexingContext ctx;
  std::string buffer = text_key("");
  PositionState state;
  // Two values with one token each: positions 0 and 2.
  auto first = tokens({{"x", 0}});
  // The token covers position 0 with length 1, so the end becomes 1 and the gap makes it 2. The
  // second value's token then lands on 2 and is stored as 3, in the same open document.
  writer.index_text(0, first, buffer, ctx, state);
  EXPECT_EQ(state.end_position, 2u);
  auto second = tokens({{"x", 0}});
  writer.index_text(0, second, buffer, ctx, state);
  Bytes list;
  recorder<PositionRecorder>(ctx, text_key("x"), &list);
  EXPECT_EQ(list, (Bytes{0x80, 0x81, 0x83}));

  // A token over 65,530 bytes is neither indexed nor counted, and later
  // positions stay where the analyzer put them.
  PositionState s2;
  // Only z, at 65,531 bytes, is over the limit; y, at exactly 65,530, is kept. b stays at position
  // 2 and is stored as 3. The largest end is y's 3 + 1, and the gap makes it 5.
  auto with_long = tokens({{"a", 0}, {std::string(65531, 'z'), 1}, {"b", 2}, {std::string(65530, 'y'), 3}});
  writer.index_text(1, with_long, buffer, ctx, s2);
  EXPECT_EQ(s2.num_tokens, 3u);
  EXPECT_EQ(s2.end_position, 5u);
  recorder<PositionRecorder>(ctx, text_key("b"), &list);
  EXPECT_EQ(list, (Bytes{0x81, 0x83}));
  EXPECT_EQ(ctx.term_index.len(), 4u);  // x, a, b, y...
  EXPECT_EQ(writer.total_num_tokens(), 5u);

  // A value without tokens still moves the end by one.
  auto none = tokens({});
  // s2 is carried over on purpose: with no token the end stays at the start value 5, and the gap
  // alone makes it 6.
  writer.index_text(2, none, buffer, ctx, s2);
  EXPECT_EQ(s2.end_position, 6u);
}

TEST(PostingsWriter, WriterPerFieldType) {
  SchemaBuilder b;
  TextOptions not_indexed;
  ASSERT_TRUE(b.add_field(FieldEntry{"t", FieldType::text(not_indexed)}));
  ASSERT_TRUE(b.add_field(FieldEntry{"n", FieldType::u64(NumericOptions{true, false, false, false, false})}));
  const Schema schema = std::move(b).build();
  PerFieldPostingsWriter writers(schema);
  IndexingContext ctx;
  // Both writers record the same key in one context, which works only because both use
  // DocRecorder. Four calls for doc 4, at positions 0 and 9, must leave a single doc byte: neither
  // repeats nor positions are stored.
  for (Field f : {0u, 1u}) {
    writers.get_for_field(f).subscribe(4, 0, key(std::string("\0\0\0\x01u12345678", 13)), ctx);
    writers.get_for_field(f).subscribe(4, 9, key(std::string("\0\0\0\x01u12345678", 13)), ctx);
  }
  Bytes list;
  EXPECT_EQ(recorder<DocRecorder>(ctx, std::string("\0\0\0\x01u12345678", 13), &list).current_doc, 4u);
  EXPECT_EQ(list, (Bytes{0x84}));
}

// JSON fields.

Schema json_schema(RecordOption record, bool expand_dots) {
  SchemaBuilder b;
  JsonObjectOptions options;
  options.indexing = TextFieldIndexing{record, true, "default"};
  options.expand_dots_enabled = expand_dots;
  EXPECT_TRUE(b.add_field(FieldEntry{"j", FieldType::json_object(options)}));
  return std::move(b).build();
}

// Holds what indexing one JSON field needs, from schema to output segment. `schema` is declared
// before `writers` because members are initialized in declaration order and the writers are built
// from it. Position states live across calls, so that several values can belong to one document.
// serialize closes the segment, so it is called once, after the last add.
struct JsonIndex {
  explicit JsonIndex(RecordOption record = RecordOption::WithFreqsAndPositions, bool expand_dots = false)
      : schema(json_schema(record, expand_dots)), writers(schema), record(record) {
    // The path writer has a switch of its own, set here to the same value as the schema's option.
    path.set_expand_dots(expand_dots);
  }
  // Indexes one value of the field in `doc`; `first` clears the states.
  void add(uint32_t doc, const nlohmann::json& value, bool first = true) {
    // `document` has to outlive the add_view call, which reads the value out of it.
    DefaultDocument document;
    const ValueAddr addr = document.add_json(value);
    add_view(doc, document.read_value(addr), first);
  }
  void add_view(uint32_t doc, ReferenceValue value, bool first = true) {
    // Positions start over for a new document; with `first` false they go on from the previous
    // value of the same one.
    if (first) states.clear();
    path.clear();
    index_json_value(doc, std::move(value), writers.get_for_field(0), buffer, path, states, analyzer, ctx);
    EXPECT_EQ(buffer, std::string("\0\0\0\0j", 5));
  }
  MemorySegment& serialize() {
    serialize_field0(writers.get_for_field(0), ctx, record, seg);
    return seg;
  }

  Schema schema;
  PerFieldPostingsWriter writers;
  RecordOption record;
  IndexingContext ctx;
  std::string buffer = std::string("\0\0\0\0j", 5);
  JsonPathWriter path;
  JsonPositionStates states;
  TextAnalyzer analyzer = *TokenizerManager::with_defaults().get("default");
  MemorySegment seg;
};

// Builds a term as the segment lists it, after the five prefix bytes are gone: path, a zero byte,
// the type letter, then the value bytes.
std::string json_term(std::string_view path, char type, std::string_view value) {
  return std::string(path) + '\0' + type + std::string(value);
}

TEST(JsonPostings, LeafTerms) {
  JsonIndex index;
  index.add_view(0, ReferenceValue(uint64_t{5}));
  index.add_view(1, ReferenceValue(int64_t{5}));
  // One more than the largest int64_t, so this value cannot become an 'i' term as 5 does and is
  // kept under 'u'.
  index.add_view(2, ReferenceValue(uint64_t{1} << 63));
  // The null leaf yields no term and is not counted, so this document adds two tokens.
  index.add(3, {{"d", -1.5}, {"b", true}, {"n", nullptr}});
  index.add_view(4, ReferenceValue(DateTime{-1'500'000'000}));
  index.add_view(5, ReferenceValue(2.5));
  auto& seg = index.serialize();
  // The date of -1.5 seconds is cut to whole seconds toward zero, giving -1 second in nanoseconds.
  // Flipping the top bit makes signed values sort correctly as unsigned big-endian bytes, negative
  // ones first.
  const uint64_t minus_one_second = static_cast<uint64_t>(int64_t{-1'000'000'000}) ^ (uint64_t{1} << 63);
  EXPECT_EQ(seg.all_terms(), (std::vector<std::string>{
                                 json_term("", 'd', be64(minus_one_second)),
                                 json_term("", 'f', be64(f64_to_u64(2.5))),
                                 json_term("", 'i', be64(5 ^ (uint64_t{1} << 63))),
                                 json_term("", 'u', be64(uint64_t{1} << 63)),
                                 json_term("b", 'o', be64(1)),
                                 json_term("d", 'f', be64(f64_to_u64(-1.5))),
                             }));
  // u64 5 and i64 5 are one term: docs 0 and 1, without frequencies or
  // positions although the field records them.
  const TermInfo five = seg.info(json_term("", 'i', be64(5 ^ (uint64_t{1} << 63))));
  EXPECT_EQ(five.doc_freq, 2u);
  const Bytes body = seg.postings_body();
  // Just the doc deltas 0 and 1, with no frequency bytes after them.
  EXPECT_EQ(Bytes(body.begin() + five.postings_start, body.begin() + five.postings_end), (Bytes{0x80, 0x81}));
  EXPECT_EQ(five.positions_end - five.positions_start, 1u);
  EXPECT_EQ(index.writers.get_for_field(0).total_num_tokens(), 7u);
}

TEST(JsonPostings, Paths) {
  struct Case {
    bool expand_dots;
    nlohmann::json value;
    std::vector<std::string> terms;
  };
  // 0x01 separates the steps of a path. The literals are split after it because a following b or c
  // is a hex digit and would be read as part of the escape. An array adds no step of its own: its
  // number 1 is filed under a, and its object's c under a, c.
  const Case cases[] = {
      {false,
       {{"a", {{"b", "x"}}}},
       {json_term("a\x01"
                  "b",
                  's', "x")}},
      {true,
       {{"a.b", "x"}},
       {json_term("a\x01"
                  "b",
                  's', "x")}},
      {false, {{"a.b", "x"}}, {json_term("a.b", 's', "x")}},
      {false, "x", {json_term("", 's', "x")}},  // a top-level text: the empty path
      {false,
       {{"a", {1, {{"c", "x"}}}}},
       {json_term("a", 'i', be64(1 ^ (uint64_t{1} << 63))), json_term("a\x01"
                                                                      "c",
                                                                      's', "x")}},
      // A key holding 0x00 is skipped with everything below it.
      {false, {{std::string("k\0y", 3), {{"z", "x"}}}, {"ok", "y"}}, {json_term("ok", 's', "y")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // A fresh index per case keeps terms of earlier cases out of the full term list compared
    // below.
    JsonIndex index(RecordOption::WithFreqsAndPositions, c.expand_dots);
    index.add(0, c.value);
    EXPECT_EQ(index.serialize().all_terms(), c.terms);
  }
}

TEST(JsonPostings, PositionsContinuePerPath) {
  JsonIndex index;
  index.add(0, {{"a", "x"}});
  // With `first` false this is a second value of doc 0. Path a ended at 2 after the first value,
  // so its x lands on 2, while path b has no state yet and starts at 0.
  index.add(0, {{"a", "x"}, {"b", "x"}}, /*first=*/false);
  auto& seg = index.serialize();
  const Bytes pos = seg.section(seg.positions);
  // At path a: positions 0 and 2 (deltas 0, 2); at path b: 0 again.
  const TermInfo a = seg.info(json_term("a", 's', "x"));
  EXPECT_EQ(Bytes(pos.begin() + a.positions_start, pos.begin() + a.positions_end), (Bytes{0x80, 0x80, 0x82}));
  const TermInfo b = seg.info(json_term("b", 's', "x"));
  EXPECT_EQ(Bytes(pos.begin() + b.positions_start, pos.begin() + b.positions_end), (Bytes{0x80, 0x80}));
}

}  // namespace
}  // namespace sorvane
