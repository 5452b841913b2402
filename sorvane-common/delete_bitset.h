#pragma once
// Alive bits of a segment: which of its documents are not deleted.
//
// One bit per doc id, set while the document is alive: doc d is bit
// (d mod 64) of the little-endian u64 word d / 64 -- the same bit as bit
// (d mod 8) of byte d / 8. Positions at or above the bit count N pad the
// last word and are never reported as documents. A segment without deletes
// has no bit set at all (every doc id counts as alive).
//
// Body of a delete file (the engine footer follows it), little-endian:
//   [0, 4)        u32 N, the number of bits (the segment's max_doc)
//   [4, 4 + 8W)   W = ceil(N / 64) u64 words, padding bits clear
//
// DeleteBitSet is the read-only view every reader shares (copies share the
// bytes); AliveBitsBuilder is the mutable form the writer of a delete file
// fills.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/writer.h"

namespace sorvane {

class AliveDocIter;

class DeleteBitSet {
 public:
  // Reads the body of a delete file. Refused as invalid data: fewer than 4
  // bytes, data that is not whole words, or a word count other than
  // ceil(N / 64) (is_alive could otherwise read past the data).
  static IoResult<DeleteBitSet> open(OwnedBytes body);

  // Whether doc is alive. Doc ids come from the segment itself; one whose
  // byte lies past the data is a broken invariant and stops the process.
  bool is_alive(uint32_t doc) const;

  uint32_t num_bits() const { return num_bits_; }
  size_t num_words() const { return words_.len() / 8; }
  uint64_t word(size_t i) const;
  uint32_t num_alive_docs() const { return num_alive_; }
  uint32_t num_deleted_docs() const { return num_bits_ - num_alive_; }

  // The live doc ids in increasing order.
  AliveDocIter iter_alive() const;

 private:
  friend class AliveBitsBuilder;
  friend std::optional<DeleteBitSet> intersect_alive_bitsets(std::optional<DeleteBitSet>, std::optional<DeleteBitSet>);
  DeleteBitSet(uint32_t num_bits, OwnedBytes words);

  uint32_t num_bits_ = 0;
  OwnedBytes words_;
  uint32_t num_alive_ = 0;
};

// Iteration over the live doc ids of a set, a word at a time. Holds only its
// position: the remaining words, the current word's index and the bits of
// the current word not reported yet. The set must outlive it.
class AliveDocIter {
 public:
  explicit AliveDocIter(const DeleteBitSet& set) : set_(&set) {}

  // The next live doc id, or nothing at the end.
  std::optional<uint32_t> next();
  // Lower bound 0; upper bound 0 once every word is taken and nothing of the
  // current word is left, otherwise unknown.
  std::pair<size_t, std::optional<size_t>> size_hint() const;
  // Skips up to n live doc ids; returns how many of the n were left
  // unskipped because the sequence ended (0 when all were skipped).
  size_t skip(size_t n);
  // skip(n), then next().
  std::optional<uint32_t> nth(size_t n);

 private:
  const DeleteBitSet* set_;
  size_t next_word_ = 0;     // index of the next word to take
  size_t current_word_ = 0;  // index of the word `bits_` came from
  uint64_t bits_ = 0;        // not yet reported bits of the current word
};

// The alive bits a delete file is written from: all N alive, or a copy of a
// previous set, with deleted documents cleared.
class AliveBitsBuilder {
 public:
  static AliveBitsBuilder all_alive(uint32_t num_bits);
  static AliveBitsBuilder from(const DeleteBitSet& set);

  // Marks doc deleted; doc must lie below num_bits() (stops otherwise).
  void delete_doc(uint32_t doc);
  bool is_alive(uint32_t doc) const;
  uint32_t num_bits() const { return num_bits_; }
  uint32_t num_alive_docs() const;
  // Keeps alive only what `other` keeps alive too: each word ANDed with
  // other's word of the same index, over the shorter of the two lists.
  void intersect(const DeleteBitSet& other);

  // The delete file body: N, then the words.
  IoResult<void> serialize(Writer& out) const;
  // The read-only view of the same bits.
  DeleteBitSet freeze() const;

 private:
  explicit AliveBitsBuilder(uint32_t num_bits) : num_bits_(num_bits) {}
  uint32_t num_bits_;
  std::vector<uint64_t> words_;
};

// Combines the stored alive bits of a segment with extra alive bits a caller
// supplies: none and none is none, one present gives it unchanged, both give
// their intersection. Both sets must cover the same segment (same N).
std::optional<DeleteBitSet> intersect_alive_bitsets(std::optional<DeleteBitSet> a, std::optional<DeleteBitSet> b);

}  // namespace sorvane
