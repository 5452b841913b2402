/*
 * Reads, walks, edits and writes the alive bits of a segment. open checks a file body before
 * building the read-only set, whose constructor counts the live documents once; iter_alive then
 * walks it word by word. Changes go through AliveBitsBuilder, which starts full or from an
 * existing set, clears bits and ends in serialize or freeze.
 */
#include "sorvane-common/delete_bitset.h"

#include <algorithm>
#include <bit>
#include <string>

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {

// Widening first keeps the addition of 63 from wrapping near the top of uint32_t; 65 bits give 128
// / 64 = 2 words.
size_t words_for(uint32_t num_bits) { return (static_cast<size_t>(num_bits) + 63) / 64; }

// Bits at or above num_bits are padding: a damaged file may have them set,
// and counting them would make more documents alive than the segment holds.
uint32_t count_alive(std::span<const uint8_t> words, uint32_t num_bits) {
  uint64_t alive = 0;
  for (size_t i = 0; i + 8 <= words.size(); i += 8) {
    uint64_t word = load_u64_le(words.data() + i);
    const uint64_t first_bit = static_cast<uint64_t>(i) * 8;
    if (first_bit >= num_bits) break;
    // For 70 bits the second word starts at 64, so the mask keeps 70 - 64 = 6 bits. A full word
    // skips this, since shifting by 64 is undefined.
    if (num_bits - first_bit < 64) word &= (uint64_t{1} << (num_bits - first_bit)) - 1;
    alive += std::popcount(word);
  }
  return static_cast<uint32_t>(alive);
}

}  // namespace

// num_alive_ is declared last in the class, so words_ is already filled when it is counted; the
// parameter has been moved from by then.
DeleteBitSet::DeleteBitSet(uint32_t num_bits, OwnedBytes words)
    : num_bits_(num_bits), words_(std::move(words)), num_alive_(count_alive(words_.bytes(), num_bits_)) {}

IoResult<DeleteBitSet> DeleteBitSet::open(OwnedBytes body) {
  // This test must come first, since both the header read and the subtraction below need 4 bytes.
  if (body.len() < 4) {
    return err(IoError::invalid_data("delete file of " + std::to_string(body.len()) +
                                     " bytes is shorter than its 4-byte header"));
  }
  const uint32_t num_bits = load_u32_le(body.data());
  const size_t data_len = body.len() - 4;
  if (data_len % 8 != 0) {
    return err(IoError::invalid_data("delete file data of " + std::to_string(data_len) +
                                     " bytes is not a whole number of 8-byte words"));
  }
  if (data_len / 8 != words_for(num_bits)) {
    return err(IoError::invalid_data("delete file holds " + std::to_string(data_len / 8) + " words for " +
                                     std::to_string(num_bits) + " documents, expected " +
                                     std::to_string(words_for(num_bits))));
  }
  return DeleteBitSet(num_bits, body.slice_from(4));
}

bool DeleteBitSet::is_alive(uint32_t doc) const {
  const size_t byte = doc / 8;
  if (byte >= words_.len()) {
    fatal("index out of bounds: the len is " + std::to_string(words_.len()) + " but the index is " +
          std::to_string(byte));
  }
  // Little-endian words make this the same bit as in word(): doc 70 is byte 8, bit 6, and also
  // word 1, bit 6.
  return (words_[byte] >> (doc % 8)) & 1;
}

uint64_t DeleteBitSet::word(size_t i) const { return load_u64_le(words_.data() + 8 * i); }

AliveDocIter DeleteBitSet::iter_alive() const { return AliveDocIter(*this); }

std::optional<uint32_t> AliveDocIter::next() {
  while (bits_ == 0) {
    if (next_word_ >= set_->num_words()) return std::nullopt;
    current_word_ = next_word_++;
    bits_ = set_->word(current_word_);
  }
  // The lowest set bit is the next doc, and the line after clears just that bit: bit 6 of word 1
  // gives 64 + 6 = 70.
  const uint64_t doc = 64 * current_word_ + static_cast<uint64_t>(std::countr_zero(bits_));
  bits_ &= bits_ - 1;
  if (doc >= set_->num_bits()) {
    // Padding: everything from here on lies past the bit count.
    bits_ = 0;
    next_word_ = set_->num_words();
    return std::nullopt;
  }
  return static_cast<uint32_t>(doc);
}

std::pair<size_t, std::optional<size_t>> AliveDocIter::size_hint() const {
  if (bits_ == 0 && next_word_ >= set_->num_words()) return {0, 0};
  return {0, std::nullopt};
}

size_t AliveDocIter::skip(size_t n) {
  while (n > 0) {
    // A failed step is not counted: with 2 live docs left, skip(5) returns 3.
    if (!next()) return n;
    --n;
  }
  return 0;
}

std::optional<uint32_t> AliveDocIter::nth(size_t n) {
  if (skip(n) != 0) return std::nullopt;
  return next();
}

AliveBitsBuilder AliveBitsBuilder::all_alive(uint32_t num_bits) {
  AliveBitsBuilder b(num_bits);
  b.words_.assign(words_for(num_bits), ~uint64_t{0});
  // Clears the padding: 65 bits leave 65 % 64 = 1 bit in the last word. A multiple of 64, zero
  // included, has no partial word.
  if (num_bits % 64 != 0) b.words_.back() = (uint64_t{1} << (num_bits % 64)) - 1;
  return b;
}

AliveBitsBuilder AliveBitsBuilder::from(const DeleteBitSet& set) {
  AliveBitsBuilder b(set.num_bits());
  b.words_.resize(set.num_words());
  for (size_t i = 0; i < b.words_.size(); ++i) b.words_[i] = set.word(i);
  return b;
}

void AliveBitsBuilder::delete_doc(uint32_t doc) {
  SORVANE_ASSERT(doc < num_bits_);
  words_[doc / 64] &= ~(uint64_t{1} << (doc % 64));
}

bool AliveBitsBuilder::is_alive(uint32_t doc) const {
  SORVANE_ASSERT(doc < num_bits_);
  return (words_[doc / 64] >> (doc % 64)) & 1;
}

void AliveBitsBuilder::intersect(const DeleteBitSet& other) {
  // Words past the end of the other set stay as they are.
  const size_t n = std::min(words_.size(), other.num_words());
  for (size_t i = 0; i < n; ++i) words_[i] &= other.word(i);
}

uint32_t AliveBitsBuilder::num_alive_docs() const {
  uint32_t alive = 0;
  for (uint64_t w : words_) alive += static_cast<uint32_t>(std::popcount(w));
  return alive;
}

IoResult<void> AliveBitsBuilder::serialize(Writer& out) const {
  std::vector<uint8_t> body;
  body.reserve(4 + 8 * words_.size());
  write_u32(num_bits_, body);
  for (uint64_t w : words_) write_u64(w, body);
  return out.write_all(body);
}

DeleteBitSet AliveBitsBuilder::freeze() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(8 * words_.size());
  // No header here, unlike serialize: the constructor takes the bit count separately and recounts
  // the live bits.
  for (uint64_t w : words_) write_u64(w, bytes);
  return DeleteBitSet(num_bits_, OwnedBytes::from_vector(std::move(bytes)));
}

std::optional<DeleteBitSet> intersect_alive_bitsets(std::optional<DeleteBitSet> a, std::optional<DeleteBitSet> b) {
  if (!a) return b;
  if (!b) return a;
  // word() does no bounds check, so equal sizes must be settled before the loop.
  SORVANE_ASSERT(a->num_bits() == b->num_bits());
  SORVANE_ASSERT(a->num_words() == b->num_words());
  std::vector<uint8_t> bytes;
  bytes.reserve(8 * a->num_words());
  for (size_t i = 0; i < a->num_words(); ++i) write_u64(a->word(i) & b->word(i), bytes);
  return DeleteBitSet(a->num_bits(), OwnedBytes::from_vector(std::move(bytes)));
}

}  // namespace sorvane
