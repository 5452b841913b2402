#pragma once
// JSON fields in the postings.
//
// Every leaf of a JSON value becomes a term carrying its path (segments
// joined by 0x01). In the term index its key is u32 BE field id, 'j', the
// u32 BE unordered path id, the leaf's type letter, the value bytes; in the
// term dictionary its term is the path bytes, 0x00, the type letter, the
// value bytes. Text leaves are tokenized and recorded with the field's
// recorder; all other leaves with DocRecorder at position 0 (so they carry
// no frequencies or positions even in a field that records them).
//
// Leaf values: u64 up to 2^63 - 1 as i64 terms ('i'), larger ones as 'u';
// i64 'i' (value XOR 2^63, BE); f64 'f' (order-preserving form, BE); date
// 'd' (nanoseconds truncated toward zero to whole seconds, XOR 2^63, BE);
// bool 'o' (u64 0 or 1, BE); null nothing. Object entries whose key holds
// the byte 0x00 are skipped with everything below them; array elements
// stay at their array's path.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "sorvane/postings/postings_writer.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/json_path_writer.h"
#include "sorvane/tokenizer/analyzer.h"

namespace sorvane {

// Position states of the text paths of one JSON field in one document, by
// unordered path id; the caller clears it at the field's first value in
// each document.
using JsonPositionStates = std::unordered_map<uint32_t, PositionState>;

template <class Recorder>
class JsonPostingsWriter final : public PostingsWriter {
 public:
  // Non-text leaves.
  void subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term, IndexingContext& ctx) override {
    ++non_text_tokens_;
    RecorderPostingsWriter<DocRecorder>::record(doc, position, term, ctx);
  }
  // Text leaves.
  void index_text(uint32_t doc, TokenStream& tokens, std::string& term_buffer, IndexingContext& ctx,
                  PositionState& state) override {
    for_each_text_token(tokens, term_buffer, state, [&](uint32_t position, std::span<const uint8_t> term) {
      ++text_tokens_;
      RecorderPostingsWriter<Recorder>::record(doc, position, term, ctx);
    });
  }

  IoResult<void> serialize(std::span<const TermRecord> terms, const IndexingContext& ctx,
                           PostingsSerializer& out) override;

  uint64_t total_num_tokens() const override { return text_tokens_ + non_text_tokens_; }

 private:
  uint64_t text_tokens_ = 0;
  uint64_t non_text_tokens_ = 0;
  RecorderReplayBuffers buffers_;
  std::string term_;
};

template <class Recorder>
IoResult<void> JsonPostingsWriter<Recorder>::serialize(std::span<const TermRecord> terms, const IndexingContext& ctx,
                                                       PostingsSerializer& out) {
  const auto paths = ctx.path_to_unordered_id.ordered();
  uint32_t current_ord = 0xffffffffu;
  size_t path_len = 0;
  for (const TermRecord& t : terms) {
    const uint32_t id = uint32_t{t.key[5]} << 24 | uint32_t{t.key[6]} << 16 | uint32_t{t.key[7]} << 8 | t.key[8];
    const uint32_t ord = paths.unordered_to_ord[id];
    if (ord != current_ord) {
      current_ord = ord;
      term_.assign(paths.sorted_paths[ord]);
      term_.push_back('\0');  // paths never hold 0x00: such keys were skipped
      path_len = term_.size();
    }
    term_.resize(path_len);
    term_.append(reinterpret_cast<const char*>(t.key.data()) + 9, t.key.size() - 9);
    IoResult<void> r = ok();
    if (t.key[9] == 's') {
      r = ctx.term_index.read_value<Recorder>(t.recorder).serialize(as_bytes(term_), ctx.arena, out, buffers_);
    } else {
      r = ctx.term_index.read_value<DocRecorder>(t.recorder).serialize(as_bytes(term_), ctx.arena, out, buffers_);
    }
    if (!r) return r;
  }
  return ok();
}

// Indexes one value of a JSON field at the path writer's current path.
// `term_buffer` starts with the field's 5-byte prefix (u32 BE field id,
// 'j') and is left with it. Facets, bytes, IP addresses and pre-tokenized
// text inside JSON are not supported and stop the process; documents built
// from JSON never hold them.
void index_json_value(uint32_t doc, ReferenceValue value, PostingsWriter& writer, std::string& term_buffer,
                      JsonPathWriter& path, JsonPositionStates& states, TextAnalyzer& analyzer, IndexingContext& ctx);

}  // namespace sorvane
