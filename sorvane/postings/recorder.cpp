/*
 * Replays a term's recorder bytes into the PostingsSerializer, in three variants that differ in
 * what follows each doc delta: nothing, a frequency, or a run of positions. Each opens the term,
 * copies its byte list into the shared buffers, writes the documents in recorded order and closes
 * the term. The first serializer error is returned at once, leaving the term unclosed.
 */
#include "sorvane/postings/recorder.h"

#include "sorvane-common/vint.h"
#include "sorvane/postings/postings_serializer.h"

namespace sorvane {

// The byte lists are the engine's own memory: a malformed VInt there stops
// the process ("Corrupted data. Invalid VInt 32").

IoResult<void> DocRecorder::serialize(std::span<const uint8_t> term, const MemoryArena& arena, PostingsSerializer& out,
                                      RecorderReplayBuffers& buffers) const {
  // No frequencies here: the term is opened with 0 and false, and each document is written with tf
  // 0 and no positions.
  if (auto r = out.new_term(term, 0, false); !r) return r;
  buffers.bytes.clear();
  stack.read_to_end(arena, buffers.bytes);
  std::span<const uint8_t> cursor(buffers.bytes);
  uint32_t doc = 0;
  while (!cursor.empty()) {
    doc += read_u32_vint(cursor);
    if (auto r = out.write_doc(doc, 0, {}); !r) return r;
  }
  return out.end_term();
}

IoResult<void> FreqRecorder::serialize(std::span<const uint8_t> term, const MemoryArena& arena, PostingsSerializer& out,
                                       RecorderReplayBuffers& buffers) const {
  if (auto r = out.new_term(term, num_docs, true); !r) return r;
  buffers.bytes.clear();
  stack.read_to_end(arena, buffers.bytes);
  std::span<const uint8_t> cursor(buffers.bytes);
  uint32_t doc = 0;
  while (!cursor.empty()) {
    // Bytes 0x81 0x81 0x83 with current_tf 2 give doc 1 with tf 1, then doc 4 with tf 2.
    doc += read_u32_vint(cursor);
    // The last document's frequency was never written to the list.
    const uint32_t tf = cursor.empty() ? current_tf : read_u32_vint(cursor);
    if (auto r = out.write_doc(doc, tf, {}); !r) return r;
  }
  return out.end_term();
}

IoResult<void> PositionRecorder::serialize(std::span<const uint8_t> term, const MemoryArena& arena,
                                           PostingsSerializer& out, RecorderReplayBuffers& buffers) const {
  if (auto r = out.new_term(term, num_docs, true); !r) return r;
  buffers.bytes.clear();
  stack.read_to_end(arena, buffers.bytes);
  std::span<const uint8_t> cursor(buffers.bytes);
  uint32_t doc = 0;
  while (!cursor.empty()) {
    doc += read_u32_vint(cursor);
    buffers.positions.clear();
    // Starting at 1 undoes the offset in the first delta: stored 1 and 3 become 0 and 2.
    uint32_t previous = 1;  // stored values are position + 1
    while (!cursor.empty()) {
      const uint32_t stored = read_u32_vint(cursor);
      // No stored position is 0, so 0 can end a document; the last one ends with the list.
      if (stored == 0) break;
      buffers.positions.push_back(stored - previous);
      previous = stored;
    }
    const auto tf = static_cast<uint32_t>(buffers.positions.size());
    if (auto r = out.write_doc(doc, tf, buffers.positions); !r) return r;
  }
  return out.end_term();
}

}  // namespace sorvane
