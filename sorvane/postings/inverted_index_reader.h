#pragma once
// InvertedIndexReader: one indexed field of one segment: its term
// dictionary, postings and positions, and where the postings readers start.
//
// The field's postings section begins with a u64 LE count of the tokens
// indexed in the field; term postings ranges count from the byte after it.
// Position ranges count from the start of the field's positions section
// (empty in fields without positions). Immutable and shared by reference
// count; the cursors it opens share its bytes and may outlive it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "sorvane-common/file_slice.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/postings/block_segment_postings.h"
#include "sorvane/postings/segment_postings.h"
#include "sorvane/schema/field_options.h"
#include "sorvane/termdict/term_dictionary.h"
#include "sorvane/termdict/term_info.h"

namespace sorvane {

class InvertedIndexReader {
 public:
  // Opens a field from its three sections: the term dictionary first (its
  // type word included), then the token count (a postings section under 8
  // bytes fails with "failed to fill whole buffer"). Failures are IoErrors.
  static EngineResult<std::shared_ptr<const InvertedIndexReader>> open(const FileSlice& term_section,
                                                                       const FileSlice& postings_section,
                                                                       const FileSlice& positions_section,
                                                                       RecordOption record_option);
  // A field without terms.
  static std::shared_ptr<const InvertedIndexReader> empty(RecordOption record_option);

  InvertedIndexReader(TermDictionary terms, FileSlice postings, FileSlice positions, uint64_t total_num_tokens,
                      RecordOption record_option)
      : terms_(std::move(terms)),
        postings_(std::move(postings)),
        positions_(std::move(positions)),
        total_num_tokens_(total_num_tokens),
        record_option_(record_option) {}

  const TermDictionary& terms() const { return terms_; }
  const FileSlice& postings() const { return postings_; }
  const FileSlice& positions() const { return positions_; }
  uint64_t total_num_tokens() const { return total_num_tokens_; }
  RecordOption record_option() const { return record_option_; }

  // The term's block cursor on its first block, decoded.
  EngineResult<BlockSegmentPostings> open_block_postings(const TermInfo& info, RecordOption requested) const;
  // The term's document cursor on its first document, reading what
  // `requested` asks for lowered to what the field records.
  EngineResult<SegmentPostings> read_postings_from_term_info(const TermInfo& info, RecordOption requested) const;
  // The postings of a term given by its bytes (without field id and type);
  // nothing when the field lacks the term.
  EngineResult<std::optional<SegmentPostings>> read_postings(std::span<const uint8_t> term,
                                                             RecordOption requested) const;

 private:
  TermDictionary terms_;
  FileSlice postings_;
  FileSlice positions_;
  uint64_t total_num_tokens_ = 0;
  RecordOption record_option_ = RecordOption::Basic;
};

}  // namespace sorvane
