#pragma once
// Postings writers: per field, turn (doc, position, term) occurrences into
// recorder bytes in the segment's term index, and replay them, in term
// order, into the field's PostingsSerializer when the segment is written.
//
// Writer per field: text fields get the recorder of their record option
// (position, freq, basic or not indexed -> DocRecorder); JSON fields the
// JSON writer with that recorder for their text leaves; every other type
// DocRecorder. Fields that are not indexed get one too and never receive
// terms.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/io_result.h"
#include "sorvane/postings/indexing_context.h"
#include "sorvane/postings/postings_serializer.h"
#include "sorvane/postings/recorder.h"
#include "sorvane/schema/schema.h"
#include "sorvane/tokenizer/token_stream.h"

namespace sorvane {

// Position bookkeeping of one field (or JSON path) within one document.
struct PositionState {
  uint32_t num_tokens = 0;
  uint32_t end_position = 0;
};

// Tokens longer than this are not indexed (and not counted).
inline constexpr size_t kMaxTokenLen = 65530;

// The token loop of a text value. A token's position is the state's
// end_position at the start of the value plus the token's own position;
// afterwards end_position is one past the largest position + length seen
// (so the next value starts after a gap of one, and a value without tokens
// still moves it by one). `on_token(position, text)` records one token.
template <class F>
void for_each_token_text(TokenStream& tokens, PositionState& state, F&& on_token) {
  const uint32_t start = state.end_position;
  uint32_t end = start;
  uint32_t num_tokens = 0;
  std::string_view text;
  uint64_t token_position = 0;
  uint64_t position_length = 0;
  while (tokens.advance_text(text, token_position, position_length)) {
    if (text.size() > kMaxTokenLen) continue;
    const uint32_t position = start + static_cast<uint32_t>(token_position);
    end = std::max(end, position + static_cast<uint32_t>(position_length));
    on_token(position, text);
    ++num_tokens;
  }
  state.end_position = end + 1;
  state.num_tokens += num_tokens;
}

// for_each_token_text with each token's whole term key: `term_buffer` holds
// the key prefix and is left with it; `on_token(position, key)`.
template <class F>
void for_each_text_token(TokenStream& tokens, std::string& term_buffer, PositionState& state, F&& on_token) {
  const size_t prefix_len = term_buffer.size();
  for_each_token_text(tokens, state, [&](uint32_t position, std::string_view text) {
    term_buffer.resize(prefix_len);
    term_buffer.append(text);
    on_token(position, as_bytes(term_buffer));
  });
  term_buffer.resize(prefix_len);
}

class PostingsWriter {
 public:
  virtual ~PostingsWriter() = default;

  // Counts one token and records the occurrence in the term's recorder.
  // Values that are not tokenized are subscribed with position 0.
  virtual void subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term, IndexingContext& ctx) = 0;

  // Indexes every token of one text value. `term_buffer` holds the key
  // prefix (field id and 's'; for JSON the whole leaf prefix) and is left
  // with it.
  virtual void index_text(uint32_t doc, TokenStream& tokens, std::string& term_buffer, IndexingContext& ctx,
                          PositionState& state) = 0;

  // index_text whose recording may wait for later values, of this document
  // or of the next ones, until flush_queued: the counts and the state are
  // updated at once. A writer records queued tokens before anything it is
  // given through another call, so each term still sees its occurrences in
  // order. The term index is complete only after flush_queued.
  virtual void queue_text(uint32_t doc, TokenStream& tokens, std::string& term_buffer, IndexingContext& ctx,
                          PositionState& state) {
    index_text(doc, tokens, term_buffer, ctx, state);
  }
  // Records every queued token.
  virtual void flush_queued(IndexingContext& /*ctx*/) {}

  // Replays the field's terms (sorted by sorted_term_records) into the
  // field serializer.
  virtual IoResult<void> serialize(std::span<const TermRecord> terms, const IndexingContext& ctx,
                                   PostingsSerializer& out) = 0;

  virtual uint64_t total_num_tokens() const = 0;
};

template <class Recorder>
class RecorderPostingsWriter final : public PostingsWriter {
 public:
  void subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term, IndexingContext& ctx) override {
    flush_queued(ctx);
    ++total_num_tokens_;
    record(doc, position, term, ctx);
  }

  // Records without counting (the JSON writer counts for itself).
  static void record(uint32_t doc, uint32_t position, std::span<const uint8_t> term, IndexingContext& ctx) {
    MemoryArena& arena = ctx.arena;
    ctx.term_index.mutate_or_create<Recorder>(term, [&](const Recorder* current) {
      Recorder r = current ? *current : Recorder{};
      r.record(arena, doc, position, current == nullptr);
      return r;
    });
  }

  // The value's tokens are gathered first and then recorded in order, each
  // look-up a few tokens behind the cache hints for its bucket, its entry
  // and its recorder's last block: the term table and the arenas are
  // megabytes, and waiting for each token's misses in turn was most of the
  // indexing time.
  void index_text(uint32_t doc, TokenStream& tokens, std::string& term_buffer, IndexingContext& ctx,
                  PositionState& state) override {
    gather(doc, tokens, term_buffer, state);
    flush_queued(ctx);
  }

  // A short value (a name, a path) has fewer tokens than the hints run
  // ahead, so recording each value on its own waited for the misses of its
  // first tokens every time; a run over the tokens of many documents keeps
  // the hints ahead.
  void queue_text(uint32_t doc, TokenStream& tokens, std::string& term_buffer, IndexingContext& ctx,
                  PositionState& state) override {
    gather(doc, tokens, term_buffer, state);
    if (pending_.size() >= kQueuedTokens) flush_queued(ctx);
  }

  void flush_queued(IndexingContext& ctx) override {
    constexpr size_t kBucketAhead = 16;
    constexpr size_t kEntryAhead = 8;
    constexpr size_t kBlockAhead = 4;
    const size_t n = pending_.size();
    if (n == 0) return;
    for (size_t i = 0; i < std::min(n, kBucketAhead); ++i) ctx.term_index.prefetch_bucket(pending_[i].hash);
    for (size_t i = 0; i < n; ++i) {
      if (i + kBucketAhead < n) ctx.term_index.prefetch_bucket(pending_[i + kBucketAhead].hash);
      if (i + kEntryAhead < n) ctx.term_index.prefetch_entry_lines(pending_[i + kEntryAhead].hash);
      if (i + kBlockAhead < n) prefetch_last_block(pending_[i + kBlockAhead].hash, ctx);
      const PendingToken& t = pending_[i];
      const std::span<const uint8_t> key(pending_keys_.data() + t.key_offset, t.key_len);
      MemoryArena& arena = ctx.arena;
      ctx.term_index.mutate_or_create_hashed<Recorder>(key, t.hash, [&](const Recorder* current) {
        Recorder r = current ? *current : Recorder{};
        r.record(arena, t.doc, t.position, current == nullptr);
        return r;
      });
    }
    pending_.clear();
    pending_keys_len_ = 0;
  }

  IoResult<void> serialize(std::span<const TermRecord> terms, const IndexingContext& ctx,
                           PostingsSerializer& out) override {
    // Terms in key order visit the recorders and their first blocks in no
    // useful order: both are asked for some terms ahead.
    constexpr size_t kRecorderAhead = 8;
    constexpr size_t kBlockAhead = 4;
    const size_t n = terms.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kRecorderAhead < n) {
        const uint8_t* value = ctx.term_index.arena().ptr(terms[i + kRecorderAhead].recorder);
        __builtin_prefetch(value);
        __builtin_prefetch(value + sizeof(Recorder) - 1);
      }
      if (i + kBlockAhead < n) {
        const uint8_t* value = ctx.term_index.arena().ptr(terms[i + kBlockAhead].recorder);
        const Addr head = load_u32_le(value + offsetof(ArenaByteList, head));
        if (head != kNullAddr && addr_page(head) < ctx.arena.num_pages()) __builtin_prefetch(ctx.arena.ptr(head));
      }
      const auto r = ctx.term_index.read_value<Recorder>(terms[i].recorder);
      if (auto s = r.serialize(terms[i].key.subspan(5), ctx.arena, out, buffers_); !s) return s;
    }
    return ok();
  }

  uint64_t total_num_tokens() const override { return total_num_tokens_; }

 private:
  // Tokens queued before their run is recorded: a few kilobytes of keys.
  static constexpr size_t kQueuedTokens = 256;

  struct PendingToken {
    uint32_t key_offset;  // in pending_keys_
    uint32_t key_len;
    uint32_t doc;
    uint32_t position;
    uint32_t hash;
  };

  // Adds the value's tokens to the queue and counts them; each key is
  // put together in the queue itself.
  void gather(uint32_t doc, TokenStream& tokens, const std::string& term_buffer, PositionState& state) {
    const size_t before = pending_.size();
    const std::span<const uint8_t> prefix = as_bytes(term_buffer);
    for_each_token_text(tokens, state, [&](uint32_t position, std::string_view text) {
      const size_t at = pending_keys_len_;
      const size_t len = prefix.size() + text.size();
      if (at + len > pending_keys_.size()) pending_keys_.resize(std::max(2 * pending_keys_.size(), at + len));
      uint8_t* out = pending_keys_.data() + at;
      std::memcpy(out, prefix.data(), prefix.size());
      if (!text.empty()) std::memcpy(out + prefix.size(), text.data(), text.size());
      pending_keys_len_ = at + len;
      const std::span<const uint8_t> key(out, len);
      pending_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(key.size()), doc, position,
                          SharedArenaHashMap::key_hash(key)});
    });
    total_num_tokens_ += pending_.size() - before;
  }

  // The block the term's recorder writes to next (every recorder starts
  // with its byte list's header).
  static void prefetch_last_block(uint32_t hash, const IndexingContext& ctx) {
    const uint8_t* value = ctx.term_index.prefetch_entry<Recorder>(hash);
    if (value == nullptr) return;
    const Addr tail = load_u32_le(value + offsetof(ArenaByteList, tail));
    if (tail != kNullAddr && addr_page(tail) < ctx.arena.num_pages()) __builtin_prefetch(ctx.arena.ptr(tail));
  }

  uint64_t total_num_tokens_ = 0;
  RecorderReplayBuffers buffers_;
  std::vector<PendingToken> pending_;
  // The queued keys back to back in the first pending_keys_len_ bytes; the
  // vector only grows (a key appended is two copies, not two inserts).
  std::vector<uint8_t> pending_keys_;
  size_t pending_keys_len_ = 0;
};

// The writer a field gets.
std::unique_ptr<PostingsWriter> postings_writer_for_field(const FieldEntry& entry);

// One writer per schema field, in field order.
class PerFieldPostingsWriter {
 public:
  explicit PerFieldPostingsWriter(const Schema& schema);
  PostingsWriter& get_for_field(Field field) { return *writers_[field]; }
  size_t num_fields() const { return writers_.size(); }

 private:
  std::vector<std::unique_ptr<PostingsWriter>> writers_;
};

}  // namespace sorvane
