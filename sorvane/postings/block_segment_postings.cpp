/*
 * Decodes one term's postings block by block into two fixed arrays and bounds the scores its
 * documents can reach. Opening splits off the skip data and settles how frequencies are read; from
 * then on the skip reader tells which block is current and the loaders fill the arrays from it.
 * Moving and decoding are separate steps, so a move has to clear both the loaded flag and the
 * cached score. Damage met while decoding gives no error return: it exhausts the cursor and is
 * kept for error().
 */
#include "sorvane/postings/block_segment_postings.h"

#include <algorithm>

#include "sorvane-common/vint.h"
#include "sorvane/core/corruption.h"
#include "sorvane/postings/block_packer.h"

namespace sorvane {

// For 300 documents there are 300 / 128 = 2 full blocks and a tail of 44. A skip length of 10 is
// then under 2 * 8, so the entries are taken as Basic, and it still covers 2 * 5 bytes. A first
// block that fails to decode is not refused here but shows in error().
EngineResult<BlockSegmentPostings> BlockSegmentPostings::open(uint32_t doc_freq, OwnedBytes term_bytes,
                                                              RecordOption field_option, RecordOption requested) {
  BlockSegmentPostings out;
  out.doc_freq_ = doc_freq;
  RecordOption skip_option = field_option;
  OwnedBytes skip_bytes;
  if (doc_freq >= kPostingsBlockLen) {
    std::span<const uint8_t> cursor = term_bytes.bytes();
    auto skip_len = read_vint(cursor);
    if (!skip_len) return err(EngineError::io_error(skip_len.error()));
    const size_t header = term_bytes.len() - cursor.size();
    // Compared with the bytes left rather than added to the header, so a huge length cannot
    // overflow the sum below.
    if (*skip_len > cursor.size()) return err(corruption("skip data runs past the term's postings"));
    const uint64_t num_blocks = doc_freq / kPostingsBlockLen;
    // Entries of a term written without frequencies are 5 bytes long.
    if (*skip_len < num_blocks * 8) skip_option = RecordOption::Basic;
    if (*skip_len < num_blocks * skip_entry_len(skip_option)) {
      return err(corruption("skip data too short for the term's blocks"));
    }
    const size_t blocks_start = header + static_cast<size_t>(*skip_len);
    skip_bytes = term_bytes.slice(header, blocks_start);
    out.data_ = term_bytes.slice_from(blocks_start);
  } else {
    out.data_ = std::move(term_bytes);
  }
  if (skip_option == RecordOption::Basic) {
    out.freq_reading_ = FreqReadingOption::NoFreq;
  } else {
    out.freq_reading_ = requested != RecordOption::Basic ? FreqReadingOption::ReadFreq : FreqReadingOption::SkipFreq;
  }
  out.skip_reader_ = SkipReader(std::move(skip_bytes), doc_freq, skip_option);
  // The arrays have no initialisers. Only ReadFreq writes decoded frequencies, so in the other
  // modes these ones stay for good.
  std::fill(std::begin(out.docs_), std::end(out.docs_), TERMINATED);
  std::fill(std::begin(out.freqs_), std::end(out.freqs_), 1u);
  out.load_block();
  return out;
}

BlockSegmentPostings BlockSegmentPostings::empty() {
  BlockSegmentPostings out;
  out.skip_reader_ = SkipReader(OwnedBytes(), 0, RecordOption::Basic);
  std::fill(std::begin(out.docs_), std::end(out.docs_), TERMINATED);
  std::fill(std::begin(out.freqs_), std::end(out.freqs_), 1u);
  out.block_loaded_ = true;
  return out;
}

void BlockSegmentPostings::advance() {
  skip_reader_.advance();
  block_max_score_cache_.reset();
  block_loaded_ = false;
  load_block();
}

// A loader that fails has already raised generation_, which then goes up by two; compare
// generations for equality only.
void BlockSegmentPostings::load_block_slow() {
  const BlockInfo& info = skip_reader_.block_info();
  if (info.bit_packed) {
    load_bit_packed(info);
  } else {
    load_tail(info.num_docs);
  }
  block_loaded_ = true;
  ++generation_;
}

// Widths of 5 and 2 bits take 80 + 32 = 112 bytes; when frequencies are stepped over, only the
// first 80 must be present.
void BlockSegmentPostings::load_bit_packed(const BlockInfo& info) {
  const uint64_t offset = skip_reader_.byte_offset();
  const bool read_freqs = freq_reading_ == FreqReadingOption::ReadFreq;
  const uint64_t doc_bytes = packed_block_len(info.doc_num_bits);
  const uint64_t needed = doc_bytes + (read_freqs ? packed_block_len(info.tf_num_bits) : 0);
  if (offset > data_.len() || data_.len() - offset < needed) return fail("a block runs past the term's postings");
  const uint8_t* at = data_.data() + offset;
  unpack_block(at, info.doc_num_bits, std::span<uint32_t, kBlockLen>(docs_, kBlockLen));
  const DocId previous = skip_reader_.last_doc_in_previous_block();
  // Summed in 64 bits: with the last doc equal to the skip entry's (which
  // is below TERMINATED), every doc of the block is then in order and in
  // range, whatever the packed values were.
  int64_t doc = previous;
  // Documents 0, 3, 4 of a first block are stored as 0, 2, 0. A previous doc of 0 can only mean
  // the first block here, since 128 strictly rising documents end at 127 or later.
  if (info.strict_delta) {
    // Deltas minus one: the first block counts from -1 so that doc 0 has a
    // delta of 0.
    if (previous == 0) doc = -1;
    for (uint32_t& slot : docs_) {
      doc += int64_t{slot} + 1;
      slot = static_cast<uint32_t>(doc);
    }
  } else {
    for (uint32_t& slot : docs_) {
      doc += slot;
      slot = static_cast<uint32_t>(doc);
    }
  }
  doc_len_ = kPostingsBlockLen;
  // The slots may hold truncated sums until this check passes; on failure they are overwritten
  // with TERMINATED.
  if (doc != int64_t{skip_reader_.last_doc_in_block()}) {
    return fail("a block's documents disagree with its skip entry");
  }
  if (read_freqs) {
    unpack_block(at + doc_bytes, info.tf_num_bits, std::span<uint32_t, kBlockLen>(freqs_, kBlockLen));
    if (info.strict_delta) {
      for (uint32_t& tf : freqs_) tf += 1;
    }
    freq_len_ = kPostingsBlockLen;
  }
}

void BlockSegmentPostings::load_tail(uint32_t num_docs) {
  if (num_docs > kPostingsBlockLen) return fail("a tail of more than 128 documents");
  std::fill(std::begin(docs_), std::end(docs_), TERMINATED);
  doc_len_ = num_docs;
  if (num_docs == 0) return;
  const uint64_t offset = skip_reader_.byte_offset();
  if (offset > data_.len()) return fail("a block runs past the term's postings");
  std::span<const uint8_t> cursor = data_.bytes().subspan(offset);
  uint64_t doc = skip_reader_.last_doc_in_previous_block();
  for (uint32_t i = 0; i < num_docs; ++i) {
    auto gap = read_u32_vint_checked(cursor);
    if (!gap) return fail("a damaged document gap in the tail");
    // After a previous doc of 255, gaps of 3 and 1 give 258 and 259. The sum is kept in 64 bits so
    // that a large gap cannot wrap past the range check.
    doc += *gap;
    if (doc >= TERMINATED) return fail("a document id out of range in the tail");
    docs_[i] = static_cast<uint32_t>(doc);
  }
  // A term written without frequencies ends after its gaps.
  if (freq_reading_ == FreqReadingOption::ReadFreq && !cursor.empty()) {
    std::fill(std::begin(freqs_), std::end(freqs_), TERMINATED);
    freq_len_ = num_docs;
    for (uint32_t i = 0; i < num_docs; ++i) {
      auto tf = read_u32_vint_checked(cursor);
      if (!tf) return fail("a damaged term frequency in the tail");
      freqs_[i] = *tf;
    }
  }
}

// Keeps the first reason, by pointer, so pass string literals. Setting block_loaded_ stops
// load_block from decoding the damaged block again.
void BlockSegmentPostings::fail(const char* why) {
  if (failure_ == nullptr) failure_ = why;
  skip_reader_.exhaust();
  std::fill(std::begin(docs_), std::end(docs_), TERMINATED);
  doc_len_ = 0;
  freq_len_ = 0;
  block_loaded_ = true;
  ++generation_;
  block_max_score_cache_.reset();
}

float BlockSegmentPostings::block_max_score(const FieldNormReader& fieldnorms, const Bm25Weight& bm25,
                                            const Bm25Weight* written) {
  if (block_max_score_cache_) return *block_max_score_cache_;
  const BlockInfo& info = skip_reader_.block_info();
  if (info.bit_packed) {
    // A block written without its best pair (a term without frequencies,
    // or a field without norms) reads tf 0: only the term's bound holds.
    float score = 0.0f;
    if (info.block_wand_term_freq == 0) {
      score = bm25.max_score();
    } else if (written == nullptr) {
      score = bm25.score(info.block_wand_fieldnorm_id, info.block_wand_term_freq);
    } else {
      // With averages 10 (written) and 20 (bm25), r is 0.5; an m of 0.5 then gives 1 / (1 + 0.5 *
      // 1), about 0.667 of the term's bound. With equal averages r is 1 and the factor is m
      // itself. An m of 0 would divide by zero and falls back to the whole bound.
      const double m = written->tf_factor(info.block_wand_fieldnorm_id, info.block_wand_term_freq);
      const double r = std::min(
          1.0, static_cast<double>(written->average_fieldnorm()) / static_cast<double>(bm25.average_fieldnorm()));
      const double factor = m <= 0.0 ? 1.0 : std::min(1.0, 1.0 / (1.0 + r * (1.0 / m - 1.0)));
      score = static_cast<float>(static_cast<double>(bm25.max_score()) * factor * (1.0 + 1e-5));
    }
    block_max_score_cache_ = score;
    return score;
  }
  // Left out of the cache because decoding does not reset it: a stored value would hide the bound
  // computed from the documents afterwards.
  if (!block_loaded_) return bm25.max_score();  // a tail not decoded yet
  const uint32_t n = std::min(doc_len_, freq_len_);
  float best = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    // Tail ids were only checked against TERMINATED, so they must be bounded before the norm
    // lookup.
    if (docs_[i] >= fieldnorms.num_docs()) {
      fail("a document beyond the field norms");
      return 0.0f;
    }
    const float score = bm25.score(fieldnorms.fieldnorm_id(docs_[i]), freqs_[i]);
    if (i == 0 || score > best) best = score;
  }
  block_max_score_cache_ = best;
  return best;
}

float BlockSegmentPostings::max_score_ahead(const FieldNormReader& fieldnorms, const Bm25Weight& bm25,
                                            const Bm25Weight* written) const {
  BlockSegmentPostings walk = *this;
  float best = 0.0f;
  bool first = true;
  while (walk.failure_ == nullptr && !walk.skip_reader_.corrupted()) {
    // A tail's bound needs its documents.
    if (!walk.skip_reader_.block_info().bit_packed) walk.load_block();
    const float score = walk.block_max_score(fieldnorms, bm25, written);
    if (walk.failure_ != nullptr) break;
    if (first || score > best) best = score;
    first = false;
    if (walk.skip_reader_.last_doc_in_block() == TERMINATED) return best;
    // Steps the skip reader directly, since advance() would decode each full block; the flag and
    // the cache must then be reset by hand.
    walk.skip_reader_.advance();
    walk.block_loaded_ = false;
    walk.block_max_score_cache_.reset();
  }
  return bm25.max_score();
}

std::optional<EngineError> BlockSegmentPostings::error() const {
  if (failure_ != nullptr) return corruption(failure_);
  if (skip_reader_.corrupted()) return corruption("a damaged skip entry");
  return std::nullopt;
}

}  // namespace sorvane
