// Postings: tokens per second into the arena-backed term index with the
// "default" analyzer, postings per second through the serializer, and
// 128-value block packing and unpacking.

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sorvane/postings/block_packer.h"
#include "sorvane/postings/postings_serializer.h"
#include "sorvane/postings/postings_writer.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace {

using namespace sorvane;

// A real English text: a licence text every Debian machine has.
std::string real_text() {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // An empty string would never grow by doubling, so a missing or unreadable file needs this
  // fallback or the loop below would not end.
  if (text.empty()) text = "the quick brown fox jumps over the lazy dog ";
  while (text.size() < 200000) text += text;
  return text;
}

// The schema has a single field, which is why the indexing loop asks for the writer of field 0.
Schema text_schema() {
  SchemaBuilder b;
  TextOptions options;
  options.indexing = TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"};
  (void)b.add_field(FieldEntry{"body", FieldType::text(options)});
  return std::move(b).build();
}

void BM_IndexTextIntoArena(benchmark::State& state) {
  const std::string text = real_text();
  // One "document" per 2,000 bytes.
  std::vector<std::string_view> docs;
  // The views point into text, which must stay alive and unmodified while docs is used; substr
  // shortens the last one if fewer than 2,000 bytes remain.
  for (size_t at = 0; at < text.size(); at += 2000) docs.push_back(std::string_view(text).substr(at, 2000));
  const Schema schema = text_schema();
  auto analyzer = *TokenizerManager::with_defaults().get("default");
  uint64_t tokens = 0;
  for (auto _ : state) {
    // Writers and context are rebuilt in each iteration because doc ids restart at 0; their setup
    // is therefore part of the measured time.
    PerFieldPostingsWriter writers(schema);
    IndexingContext ctx;
    // The length is explicit because the literal begins with zero bytes, and a plain C-string
    // constructor would stop at the first and give an empty buffer.
    std::string buffer("\0\0\0\0s", 5);
    for (uint32_t doc = 0; doc < docs.size(); ++doc) {
      PositionState ps;
      writers.get_for_field(0).index_text(doc, analyzer.token_stream(docs[doc]), buffer, ctx, ps);
      tokens += ps.num_tokens;
    }
    benchmark::DoNotOptimize(ctx.term_index.len());
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexTextIntoArena);

// Discards its input but reports every byte as written, so the serializer sees complete writes and
// no disk time enters the result.
class NullFile final : public FinishingWriter {
 public:
  IoResult<size_t> write(std::span<const uint8_t> bytes) override { return bytes.size(); }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override { return ok(); }
};
CompositeFileWriter null_writer() { return CompositeFileWriter(IndexFileWriter(std::make_unique<NullFile>())); }

void BM_SerializePostings(benchmark::State& state) {
  // 1,000 terms of 1,000 docs each with tf 1-4 and positions.
  std::mt19937 rng(1);
  uint64_t postings = 0;
  std::vector<uint32_t> positions = {3, 1, 4, 1};
  // The generator is not reseeded here, so successive iterations serialize different gaps and
  // frequencies.
  for (auto _ : state) {
    SegmentPostingsSerializer seg(null_writer(), null_writer(), null_writer());
    auto field = seg.open_field_serializer(0, RecordOption::WithFreqsAndPositions, 100000, std::nullopt);
    for (int t = 0; t < 1000; ++t) {
      // Starting at 100000 keeps six digits in each term, so byte order matches numeric order:
      // t100000 up to t100999.
      const std::string term = "t" + std::to_string(100000 + t);
      (void)field->new_term({reinterpret_cast<const uint8_t*>(term.data()), term.size()}, 1000, true);
      uint32_t doc = 0;
      for (int d = 0; d < 1000; ++d) {
        // The step is 1 to 8, so doc ids strictly increase within a term and end at 8,000 at most.
        doc += 1 + rng() % 8;
        // tf must not exceed the four entries of positions, since first(tf) takes a prefix of that
        // length.
        const uint32_t tf = 1 + rng() % 4;
        (void)field->write_doc(doc, tf, std::span<const uint32_t>(positions).first(tf));
      }
      (void)field->end_term();
      postings += 1000;
    }
    (void)field->close_field();
    (void)seg.close();
  }
  state.counters["postings/s"] = benchmark::Counter(static_cast<double>(postings), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SerializePostings);

void BM_PackBlock(benchmark::State& state) {
  const auto bits = static_cast<uint8_t>(state.range(0));
  std::array<uint32_t, 128> values{};
  std::mt19937 rng(2);
  // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined; for 7 bits the
  // mask is 127.
  for (auto& v : values) v = bits == 32 ? rng() : rng() & ((1u << bits) - 1);
  std::vector<uint8_t> out;
  // Room for the widest block, 128 values of 32 bits or 512 bytes; clear() keeps this capacity
  // between iterations.
  out.reserve(16 * 32);
  for (auto _ : state) {
    out.clear();
    pack_block(values, bits, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_PackBlock)->Arg(1)->Arg(7)->Arg(13)->Arg(32);

void BM_UnpackBlock(benchmark::State& state) {
  const auto bits = static_cast<uint8_t>(state.range(0));
  std::array<uint32_t, 128> values{};
  std::mt19937 rng(3);
  for (auto& v : values) v = bits == 32 ? rng() : rng() & ((1u << bits) - 1);
  std::vector<uint8_t> packed;
  pack_block(values, bits, packed);
  // unpack_block gets a bare pointer without a length, so the buffer is 512 bytes at each width;
  // 7-bit values need only 112, and the added bytes are zero.
  packed.resize(16 * 32);
  std::array<uint32_t, 128> out{};
  for (auto _ : state) {
    unpack_block(packed.data(), bits, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_UnpackBlock)->Arg(1)->Arg(7)->Arg(13)->Arg(32);

}  // namespace
