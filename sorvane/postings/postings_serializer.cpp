/*
 * Turns each term's documents into delta-coded bytes and gives the resulting byte ranges to the
 * term dictionary. Documents gather in a fixed array that is packed as soon as it fills, while
 * skip entries collect in a buffer of their own. Ending a term encodes the remainder, puts the
 * skip data in front and records the ranges. Offsets count bytes produced, not bytes handed to the
 * file, so several terms can share one write.
 */
#include "sorvane/postings/postings_serializer.h"

#include <algorithm>

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane {

PostingsSerializer::PostingsSerializer(RecordOption mode, TermDictionaryBuilder term_dict, Writer& postings,
                                       Writer* positions, std::optional<FieldNormReader> fieldnorm_reader,
                                       std::optional<Bm25Weight> bm25)
    : mode_(mode),
      term_dict_(std::move(term_dict)),
      postings_out_(&postings),
      positions_out_(positions),
      fieldnorm_reader_(std::move(fieldnorm_reader)),
      bm25_(std::move(bm25)) {
  // positions_ exists exactly when positions_out_ is set, so later code tests positions_ alone
  // before dereferencing the pointer.
  if (positions_out_ != nullptr) positions_.emplace();
}

IoResult<void> PostingsSerializer::new_term(std::span<const uint8_t> term, uint32_t term_doc_freq,
                                            bool record_term_freq) {
  SORVANE_ASSERT(!term_open_);
  term_open_ = true;
  block_len_ = 0;
  first_block_ = true;
  last_doc_in_previous_block_ = 0;
  doc_count_ = 0;
  term_info_ = TermInfo{};
  term_info_.postings_start = postings_written_;
  term_start_ = postings_buf_.size();
  term_info_.positions_start = positions_ ? positions_->written_bytes() : 0;
  if (auto r = term_dict_.insert_key(term); !r) return r;
  term_has_freq_ = mode_ != RecordOption::Basic && record_term_freq;
  use_bm25_ = term_has_freq_ && bm25_.has_value();
  // bm25_ is only set together with a reader that has documents, which makes this dereference
  // valid.
  if (use_bm25_) SORVANE_ASSERT(term_doc_freq <= fieldnorm_reader_->num_docs());
  return ok();
}

// Packs the gathered documents into postings_buf_ and appends the matching skip entry. Ids
// increase strictly, so each gap is at least 1 and storing it minus one loses nothing; a run of
// consecutive ids packs at width 0.
void PostingsSerializer::write_full_block() {
  // Document deltas minus one; the first block counts from -1.
  uint32_t prev = first_block_ ? 0xffffffffu : last_doc_in_previous_block_;
  for (size_t i = 0; i < kBlockLen; ++i) {
    // Relies on unsigned wraparound: doc 0 in the first block gives 0 - 0xffffffff - 1 = 0. In a
    // later block, doc 200 after last doc 127 gives 72.
    scratch_[i] = block_docs_[i] - prev - 1;
    prev = block_docs_[i];
  }
  const std::span<const uint32_t, kBlockLen> deltas(scratch_, kBlockLen);
  const uint8_t doc_bits = block_num_bits(deltas);
  const uint32_t last_doc = block_docs_[kBlockLen - 1];
  write_u32(last_doc, skip_buf_);
  skip_buf_.push_back(static_cast<uint8_t>(doc_bits | 0x40));
  pack_block(deltas, doc_bits, postings_buf_);
  last_doc_in_previous_block_ = last_doc;
  first_block_ = false;

  if (term_has_freq_) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockLen; ++i) {
      // scratch_ can be reused because the document deltas in it are already packed. A recorded
      // frequency must be at least 1, as 0 would wrap to the largest value.
      scratch_[i] = block_tfs_[i] - 1;
      sum += block_tfs_[i];
    }
    const std::span<const uint32_t, kBlockLen> tfs(scratch_, kBlockLen);
    const uint8_t tf_bits = block_num_bits(tfs);
    pack_block(tfs, tf_bits, postings_buf_);
    skip_buf_.push_back(tf_bits);
    if (positions_) write_u32(sum, skip_buf_);
    uint8_t best_id = 0;
    uint32_t best_tf = 0;
    if (use_bm25_) {
      float best = -1.0f;
      for (size_t i = 0; i < kBlockLen; ++i) {
        const FieldnormId id = fieldnorm_reader_->fieldnorm_id(block_docs_[i]);
        const float value = bm25_->tf_factor(id, block_tfs_[i]);
        // Ties go to the later document.
        if (!(best > value)) {
          best = value;
          best_id = id;
          best_tf = block_tfs_[i];
        }
      }
    }
    skip_buf_.push_back(best_id);
    skip_buf_.push_back(static_cast<uint8_t>(std::min<uint32_t>(best_tf, 255)));
  }
  block_len_ = 0;
}

IoResult<void> PostingsSerializer::write_doc(uint32_t doc, uint32_t term_freq,
                                             std::span<const uint32_t> position_deltas) {
  ++doc_count_;
  block_docs_[block_len_] = doc;
  block_tfs_[block_len_] = term_freq;
  // Packing at the moment the array fills means end_term finds at most kBlockLen - 1 documents
  // left.
  if (++block_len_ == kBlockLen) write_full_block();
  if (positions_) positions_->write_all(position_deltas);
  return ok();
}

IoResult<void> PostingsSerializer::end_term() {
  if (!term_open_) return ok();
  if (block_len_ > 0) {
    uint32_t prev = last_doc_in_previous_block_;
    for (size_t i = 0; i < block_len_; ++i) {
      // The tail keeps the plain gap: without a full block prev starts at 0, so a first doc 0 is
      // written as 0, where subtracting one more would wrap.
      write_vint(block_docs_[i] - prev, postings_buf_);
      prev = block_docs_[i];
    }
    if (term_has_freq_) {
      for (size_t i = 0; i < block_len_; ++i) write_vint(block_tfs_[i], postings_buf_);
    }
    block_len_ = 0;
  }
  // True exactly when a full block was packed: 127 documents get no skip data, 128 get one entry
  // and no tail.
  if (doc_count_ >= kBlockLen) {
    // The skip data goes before the term's blocks.
    head_.clear();
    write_vint(skip_buf_.size(), head_);
    head_.insert(head_.end(), skip_buf_.begin(), skip_buf_.end());
    // Inserting at term_start_ shifts only the open term's bytes; ended terms still waiting in the
    // buffer stay where their recorded ranges say.
    postings_buf_.insert(postings_buf_.begin() + static_cast<std::ptrdiff_t>(term_start_), head_.begin(), head_.end());
    skip_buf_.clear();
  }
  // Must come before the write below, which empties the buffer and would make this difference
  // wrap.
  postings_written_ += postings_buf_.size() - term_start_;
  if (postings_buf_.size() >= kWriteRun) {
    if (auto r = write_out_postings(); !r) return r;
  }
  term_info_.postings_end = postings_written_;
  if (positions_) {
    if (auto r = positions_->close_term(*positions_out_); !r) return r;
    term_info_.positions_end = positions_->written_bytes();
  }
  // The count of documents actually written is stored, not the frequency passed to new_term.
  term_info_.doc_freq = doc_count_;
  term_dict_.insert_value(term_info_);
  term_open_ = false;
  return ok();
}

IoResult<void> PostingsSerializer::write_out_postings() {
  auto r = postings_out_->write_all(postings_buf_);
  // Cleared even when the write failed, so those bytes are not offered again.
  postings_buf_.clear();
  return r;
}

// The last term has to end first, since that adds its bytes to the buffers and its value to the
// dictionary; the leftovers below the write threshold follow.
IoResult<void> PostingsSerializer::close_field() {
  if (auto r = end_term(); !r) return r;
  if (auto r = write_out_postings(); !r) return r;
  if (positions_) {
    if (auto r = positions_->flush(*positions_out_); !r) return r;
  }
  return term_dict_.finish();
}

SegmentPostingsSerializer::SegmentPostingsSerializer(CompositeFileWriter terms, CompositeFileWriter postings,
                                                     CompositeFileWriter positions)
    : terms_(std::move(terms)), postings_(std::move(postings)), positions_(std::move(positions)) {}

IoResult<PostingsSerializer> SegmentPostingsSerializer::open_field_serializer(
    Field field, RecordOption mode, uint64_t total_num_tokens, std::optional<FieldNormReader> fieldnorm_reader) {
  Writer& term_sink = terms_.open_section(field, 0);
  Writer& postings_sink = postings_.open_section(field, 0);
  Writer& positions_sink = positions_.open_section(field, 0);
  // Goes straight to the sink without passing through postings_written_, which is why term offsets
  // start after it.
  SORVANE_TRY(write_u64(total_num_tokens, postings_sink));
  auto term_dict = TermDictionaryBuilder::create(term_sink);
  if (!term_dict) return term_dict.take_err();
  std::optional<Bm25Weight> bm25;
  // The document count check also keeps the average below from dividing by zero.
  if (fieldnorm_reader && fieldnorm_reader->num_docs() > 0) {
    const uint32_t num_docs = fieldnorm_reader->num_docs();
    const float avgdl = static_cast<float>(total_num_tokens) / static_cast<float>(num_docs);
    bm25 = Bm25Weight::for_one_term(0, num_docs, avgdl);
  }
  Writer* positions = mode == RecordOption::WithFreqsAndPositions ? &positions_sink : nullptr;
  return PostingsSerializer(mode, std::move(term_dict).value(), postings_sink, positions, std::move(fieldnorm_reader),
                            std::move(bm25));
}

// Stops at the first failure and leaves the files after it unfinished.
IoResult<void> SegmentPostingsSerializer::close() {
  if (auto r = terms_.finish(); !r) return r;
  if (auto r = postings_.finish(); !r) return r;
  return positions_.finish();
}

}  // namespace sorvane
