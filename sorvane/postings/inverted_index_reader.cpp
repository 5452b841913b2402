/*
 * Finds a term in one field's dictionary and opens cursors on its postings and, when asked for,
 * its positions. A lookup by bytes yields a TermInfo, whose ranges are checked against the field's
 * sections before the term's bytes are read; the bytes then go to the block cursor, which the
 * document cursor takes over together with an optional position reader. A failure at one step is
 * handed up by the callers above it.
 */
#include "sorvane/postings/inverted_index_reader.h"

#include <algorithm>

#include "sorvane-common/little_endian.h"
#include "sorvane/core/corruption.h"

namespace sorvane {

namespace {

// The bytes [start, end) of `slice`, refused when the range lies outside.
EngineResult<OwnedBytes> read_checked(const FileSlice& slice, uint64_t start, uint64_t end, const char* what) {
  // Both tests run on 64-bit values, before the casts to size_t could shorten them. An empty range
  // with start equal to end passes.
  if (start > end || end > slice.len()) return err(corruption(std::string(what) + " range lies outside the section"));
  auto bytes = slice.read_range(static_cast<size_t>(start), static_cast<size_t>(end));
  if (!bytes) return err(EngineError::io_error(bytes.error()));
  return std::move(bytes).value();
}

}  // namespace

EngineResult<std::shared_ptr<const InvertedIndexReader>> InvertedIndexReader::open(const FileSlice& term_section,
                                                                                   const FileSlice& postings_section,
                                                                                   const FileSlice& positions_section,
                                                                                   RecordOption record_option) {
  auto terms = TermDictionary::open(term_section);
  if (!terms) return err(EngineError::io_error(terms.error()));
  if (postings_section.len() < 8) return err(EngineError::io_error(IoError::unexpected_eof()));
  auto header = postings_section.read_range(0, 8);
  if (!header) return err(EngineError::io_error(header.error()));
  const uint64_t total_num_tokens = load_u64_le(header->data());
  // Dropping the 8-byte count makes stored ranges relative to the postings: a range of 0 to 20 is
  // read from bytes 8 to 28 of the section.
  return std::make_shared<const InvertedIndexReader>(std::move(terms).value(), postings_section.slice_from(8),
                                                     positions_section, total_num_tokens, record_option);
}

std::shared_ptr<const InvertedIndexReader> InvertedIndexReader::empty(RecordOption record_option) {
  return std::make_shared<const InvertedIndexReader>(TermDictionary::empty(), FileSlice::empty(), FileSlice::empty(), 0,
                                                     record_option);
}

EngineResult<BlockSegmentPostings> InvertedIndexReader::open_block_postings(const TermInfo& info,
                                                                            RecordOption requested) const {
  auto bytes = read_checked(postings_, info.postings_start, info.postings_end, "the term's postings");
  if (!bytes) return bytes.take_err();
  // The field's own option is passed beside the request because it decides how the bytes are laid
  // out, while the request only decides what is decoded.
  return BlockSegmentPostings::open(info.doc_freq, std::move(bytes).value(), record_option_, requested);
}

EngineResult<SegmentPostings> InvertedIndexReader::read_postings_from_term_info(const TermInfo& info,
                                                                                RecordOption requested) const {
  // Relies on RecordOption rising from Basic to WithFreqsAndPositions: a Basic field asked for
  // positions gives Basic, and the positions section is not read.
  const RecordOption option = std::min(record_option_, requested);
  auto block = open_block_postings(info, option);
  if (!block) return block.take_err();
  std::optional<PositionReader> positions;
  if (option == RecordOption::WithFreqsAndPositions) {
    auto bytes = read_checked(positions_, info.positions_start, info.positions_end, "the term's positions");
    if (!bytes) return bytes.take_err();
    auto reader = PositionReader::open(std::move(bytes).value());
    if (!reader) return reader.take_err();
    positions.emplace(std::move(reader).value());
  }
  return SegmentPostings(std::move(block).value(), std::move(positions));
}

EngineResult<std::optional<SegmentPostings>> InvertedIndexReader::read_postings(std::span<const uint8_t> term,
                                                                                RecordOption requested) const {
  const std::optional<TermInfo> info = terms_.get(term);
  // A missing term is a success holding nothing, so callers must test the result first and then
  // the optional.
  if (!info) return std::optional<SegmentPostings>();
  auto postings = read_postings_from_term_info(*info, requested);
  if (!postings) return postings.take_err();
  return std::optional<SegmentPostings>(std::move(postings).value());
}

}  // namespace sorvane
