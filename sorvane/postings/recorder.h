#pragma once
// Postings recorders: the hash-map value of one term in the segment's term
// index, recording its occurrences as bytes in an ArenaByteList that lives in
// the recorder arena.
//
//   recorder          size  fields after the 12-byte list header
//   DocRecorder       16    u32 current doc
//   FreqRecorder      24    u32 current doc, u32 current tf, u32 doc freq
//   PositionRecorder  20    u32 current doc, u32 doc freq
//
// Byte lists (VInt = the engine's VInt, stop bit on the last byte):
//   DocRecorder       per doc: VInt doc delta
//   FreqRecorder      per doc: VInt doc delta, then VInt tf for every doc
//                     but the last (whose tf is still in the recorder)
//   PositionRecorder  per doc: VInt doc delta, VInt (position + 1) per
//                     occurrence, and 0x80 (VInt 0) closing every doc but
//                     the last
// The first delta is the doc id itself. Documents arrive in increasing id
// order within a segment, so deltas are never negative.

#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-stacker/arena_byte_list.h"
#include "sorvane-stacker/memory_arena.h"

namespace sorvane {

class PostingsSerializer;

// Reusable buffers of a replay.
struct RecorderReplayBuffers {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> positions;
};

struct [[gnu::packed]] DocRecorder {
  ArenaByteList stack;
  uint32_t current_doc = 0;

  // Records one occurrence; `is_new` for the recorder's first one.
  void record(MemoryArena& arena, uint32_t doc, uint32_t /*position*/, bool is_new) {
    if (is_new || doc != current_doc) {
      stack.write_vint(arena, doc - current_doc);
      current_doc = doc;
    }
  }
  uint32_t doc_freq() const { return 0; }
  // Replays the documents into the serializer's open-term calls.
  IoResult<void> serialize(std::span<const uint8_t> term, const MemoryArena& arena, PostingsSerializer& out,
                           RecorderReplayBuffers& buffers) const;
};
static_assert(sizeof(DocRecorder) == 16);

struct [[gnu::packed]] FreqRecorder {
  ArenaByteList stack;
  uint32_t current_doc = 0;
  uint32_t current_tf = 0;
  uint32_t num_docs = 0;

  void record(MemoryArena& arena, uint32_t doc, uint32_t /*position*/, bool is_new) {
    if (is_new) {
      stack.write_vint(arena, doc);
      num_docs = 1;
      current_doc = doc;
      current_tf = 1;
    } else if (doc == current_doc) {
      ++current_tf;
    } else {
      stack.write_vint(arena, current_tf);
      stack.write_vint(arena, doc - current_doc);
      ++num_docs;
      current_doc = doc;
      current_tf = 1;
    }
  }
  uint32_t doc_freq() const { return num_docs; }
  IoResult<void> serialize(std::span<const uint8_t> term, const MemoryArena& arena, PostingsSerializer& out,
                           RecorderReplayBuffers& buffers) const;
};
static_assert(sizeof(FreqRecorder) == 24);

struct [[gnu::packed]] PositionRecorder {
  ArenaByteList stack;
  uint32_t current_doc = 0;
  uint32_t num_docs = 0;

  void record(MemoryArena& arena, uint32_t doc, uint32_t position, bool is_new) {
    if (is_new) {
      stack.write_vint(arena, doc);
      num_docs = 1;
      current_doc = doc;
    } else if (doc != current_doc) {
      stack.write_byte(arena, 0x80);
      stack.write_vint(arena, doc - current_doc);
      ++num_docs;
      current_doc = doc;
    }
    stack.write_vint(arena, position + 1);
  }
  uint32_t doc_freq() const { return num_docs; }
  IoResult<void> serialize(std::span<const uint8_t> term, const MemoryArena& arena, PostingsSerializer& out,
                           RecorderReplayBuffers& buffers) const;
};
static_assert(sizeof(PositionRecorder) == 20);

}  // namespace sorvane
