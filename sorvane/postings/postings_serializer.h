#pragma once
// Writing a segment's postings (".idx"), positions (".pos") and term
// dictionaries (".term"): three composite files with one section per field.
//
// Postings section of a field:
//   u64 LE   total number of tokens indexed in the field
//   then every term's postings, in term order; TermInfo ranges count from
//   the first byte after this header.
//
// Postings of a term with n documents, f = frequencies recorded:
//   if n >= 128: VInt (u64) skip-data length, then one skip entry per full
//                block
//   n / 128 full blocks: packed document deltas doc[i] - doc[i-1] - 1
//                (doc[-1] = last doc of the previous block, or -1 for the
//                first block), then, if f, packed (tf - 1) values
//   tail (n % 128 docs): deltas doc[i] - doc[i-1] as VInts (doc[-1] = last
//                doc of the last full block, or 0), then, if f, the raw term
//                frequencies as VInts
// Skip entry (5, 8 or 12 bytes):
//   u32 LE last doc of the block; u8 doc bit width | 0x40;
//   if f: u8 tf bit width; if f and positions: u32 LE sum of the block's
//   term frequencies; if f: u8 fieldnorm id and u8 min(tf, 255) of the
//   block's best-scoring document (both 0 without field norms).
//
// Use: SegmentPostingsSerializer::open_field_serializer for each field in
// increasing field id; per term new_term, write_doc..., end_term; then
// close_field; after the last field SegmentPostingsSerializer::close. One
// thread; buffers are reused from term to term.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/postings/block_packer.h"
#include "sorvane/postings/positions_serializer.h"
#include "sorvane/query/bm25.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/field_options.h"
#include "sorvane/termdict/term_dictionary_builder.h"
#include "sorvane/termdict/term_info.h"

namespace sorvane {

class PostingsSerializer {
 public:
  PostingsSerializer(PostingsSerializer&&) = default;

  // Starts a term: its bytes without field id and type byte, strictly
  // greater than the previous term's (else an I/O error from the term
  // dictionary); its document frequency (for the block maxima, at most the
  // segment's document count); whether frequencies are written (only when
  // the field records freq or position).
  IoResult<void> new_term(std::span<const uint8_t> term, uint32_t term_doc_freq, bool record_term_freq);
  // Appends one document (ids strictly increasing within the term). With
  // positions, `position_deltas` holds tf values; otherwise it is empty.
  IoResult<void> write_doc(uint32_t doc, uint32_t term_freq, std::span<const uint32_t> position_deltas);
  // Writes the open term and records its TermInfo; nothing without an open
  // term.
  IoResult<void> end_term();
  // Ends an open term and finishes the field's term dictionary.
  IoResult<void> close_field();

 private:
  friend class SegmentPostingsSerializer;
  PostingsSerializer(RecordOption mode, TermDictionaryBuilder term_dict, Writer& postings, Writer* positions,
                     std::optional<FieldNormReader> fieldnorm_reader, std::optional<Bm25Weight> bm25);

  void write_full_block();
  IoResult<void> write_out_postings();

  // Terms reach the postings section in runs of a few kilobytes: most take
  // a few bytes, and each write passes through the file's layers of writers.
  static constexpr size_t kWriteRun = 8192;

  RecordOption mode_;
  TermDictionaryBuilder term_dict_;
  Writer* postings_out_;
  Writer* positions_out_;  // null when the field has no positions
  std::optional<PositionsSerializer> positions_;
  std::optional<FieldNormReader> fieldnorm_reader_;
  // Built once per field: the block maximum compares tf / (norm + tf), which
  // only needs the field's normalisers (a term's idf scales every candidate
  // alike).
  std::optional<Bm25Weight> bm25_;

  bool term_open_ = false;
  bool term_has_freq_ = false;
  bool use_bm25_ = false;
  uint32_t block_docs_[kBlockLen]{};
  uint32_t block_tfs_[kBlockLen]{};
  size_t block_len_ = 0;
  bool first_block_ = true;
  uint32_t last_doc_in_previous_block_ = 0;
  uint32_t doc_count_ = 0;
  uint32_t scratch_[kBlockLen]{};
  std::vector<uint8_t> skip_buf_;
  // The ended terms not yet written, then the open term's from term_start_.
  std::vector<uint8_t> postings_buf_;
  size_t term_start_ = 0;
  std::vector<uint8_t> head_;
  uint64_t postings_written_ = 0;
  TermInfo term_info_;
};

class SegmentPostingsSerializer {
 public:
  SegmentPostingsSerializer(CompositeFileWriter terms, CompositeFileWriter postings, CompositeFileWriter positions);

  // Opens the field's section in all three files, writes the token-count
  // header and the term dictionary header. The average field length is
  // total_num_tokens / documents of the reader (f32); block maxima are
  // computed only when a reader is given and the segment has documents.
  IoResult<PostingsSerializer> open_field_serializer(Field field, RecordOption mode, uint64_t total_num_tokens,
                                                     std::optional<FieldNormReader> fieldnorm_reader);

  // Finishes the term, postings and positions files, in this order.
  IoResult<void> close();

 private:
  CompositeFileWriter terms_;
  CompositeFileWriter postings_;
  CompositeFileWriter positions_;
};

}  // namespace sorvane
