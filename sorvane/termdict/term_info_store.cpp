/*
 * Packs TermInfos into blocks of bit-packed offsets and reads one back by ordinal without
 * unpacking its neighbours. The writer collects a block, then appends its meta to one buffer and
 * its packed data to another; serialize packs what is pending and writes header, metas and data in
 * that order. Opening checks each meta against the data, and get relies on this when it computes
 * bit addresses. Only starts are packed per term, so the ranges within a block must be contiguous
 * and increasing.
 */
#include "sorvane/termdict/term_info_store.h"

#include <algorithm>

#include "sorvane-bitpacker/bit_packer.h"
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {

// A value may start at any of a byte's 8 bits, so one 8-byte load must hold up to 7 skipped bits
// and the value: 7 + 56 = 63 bits fit.
constexpr uint8_t kMaxWidth = 56;

// A decoded block meta. The first term's ends are rebuilt from the stored lengths, so ref is a
// complete TermInfo.
struct BlockMeta {
  uint64_t offset;
  TermInfo ref;
  uint8_t doc_freq_bits, postings_bits, positions_bits;

  uint64_t entry_bits() const { return uint64_t{doc_freq_bits} + postings_bits + positions_bits; }
  // Bits of packed data a block of k terms holds.
  uint64_t data_bits(uint64_t k) const { return (k - 1) * entry_bits() + postings_bits + positions_bits; }
};

// Reads 39 bytes without a check; the caller must make sure they are there.
BlockMeta read_meta(const uint8_t* m) {
  BlockMeta meta;
  meta.offset = load_u64_le(m);
  meta.ref.doc_freq = load_u32_le(m + 8);
  meta.ref.postings_start = load_u64_le(m + 12);
  meta.ref.postings_end = meta.ref.postings_start + load_u32_le(m + 20);
  meta.ref.positions_start = load_u64_le(m + 24);
  meta.ref.positions_end = meta.ref.positions_start + load_u32_le(m + 32);
  meta.doc_freq_bits = m[36];
  meta.postings_bits = m[37];
  meta.positions_bits = m[38];
  return meta;
}

// `width` bits at bit address `at`; the caller checked that they lie inside
// `data`.
uint64_t read_bits(const OwnedBytes& data, uint64_t at, uint8_t width) {
  if (width == 0) return 0;
  const uint64_t byte = at / 8;
  uint64_t word;
  if (byte + 8 <= data.len()) {
    word = load_u64_le(data.data() + byte);
  } else {
    // Fewer than 8 bytes remain, so they are copied into a zeroed buffer rather than loading past
    // the end of the data.
    uint8_t buf[8] = {};
    std::copy(data.data() + byte, data.data() + data.len(), buf);
    word = load_u64_le(buf);
  }
  // For bit address 13 and width 5, the load starts at byte 1, the shift drops 5 bits and the mask
  // 31 keeps the value.
  return (word >> (at % 8)) & ((uint64_t{1} << width) - 1);
}

IoError term_info_store_corrupted() { return IoError::invalid_data("term info store corrupted"); }

}  // namespace

void TermInfoStoreWriter::write_term_info(const TermInfo& info) {
  ++num_terms_;
  block_.push_back(info);
  if (block_.size() == kTermInfoBlockLen) pack_block();
}

// Needs a non-empty block, which both callers ensure.
void TermInfoStoreWriter::pack_block() {
  const TermInfo& ref = block_.front();
  const TermInfo& last = block_.back();
  uint32_t max_doc_freq = 0;
  // Starts at 1 because the first term's doc_freq is stored whole in the meta and need not fit the
  // packed width.
  for (size_t j = 1; j < block_.size(); ++j) max_doc_freq = std::max(max_doc_freq, block_[j].doc_freq);
  const uint8_t df_bits = compute_num_bits(max_doc_freq);
  // With increasing ranges the last end is the largest offset in the block, so its width fits
  // every start too.
  const uint8_t p_bits = compute_num_bits(last.postings_end - ref.postings_start);
  const uint8_t q_bits = compute_num_bits(last.positions_end - ref.positions_start);
  const uint64_t postings_len = ref.postings_end - ref.postings_start;
  const uint64_t positions_len = ref.positions_end - ref.positions_start;
  // The flag is never reset: one block over the limits makes serialize fail, and packing stops
  // from here on.
  if (postings_len >> 32 || positions_len >> 32 || p_bits > kMaxWidth || q_bits > kMaxWidth) over_limits_ = true;

  // The offset is the data size before this block is appended, so the meta must be written before
  // the packing below.
  write_u64(data_.size(), metas_);
  write_u32(ref.doc_freq, metas_);
  write_u64(ref.postings_start, metas_);
  write_u32(static_cast<uint32_t>(postings_len), metas_);
  write_u64(ref.positions_start, metas_);
  write_u32(static_cast<uint32_t>(positions_len), metas_);
  metas_.push_back(df_bits);
  metas_.push_back(p_bits);
  metas_.push_back(q_bits);

  if (!over_limits_) {
    BitPacker packer;
    for (size_t j = 1; j < block_.size(); ++j) {
      packer.write(block_[j].postings_start - ref.postings_start, p_bits, data_);
      packer.write(block_[j].positions_start - ref.positions_start, q_bits, data_);
      packer.write(block_[j].doc_freq, df_bits, data_);
    }
    // The closing pair sits where the next entry's starts would be, so get finds the last term's
    // ends the same way as any other's.
    packer.write(last.postings_end - ref.postings_start, p_bits, data_);
    packer.write(last.positions_end - ref.positions_start, q_bits, data_);
    packer.flush(data_);
  }
  block_.clear();
}

IoResult<uint64_t> TermInfoStoreWriter::serialize(Writer& out) {
  if (!block_.empty()) pack_block();
  // Tested before the first write, so a refused store leaves the sink untouched.
  if (over_limits_) {
    return err(IoError(IoErrorKind::InvalidInput,
                       "term info store limits exceeded: a term's postings or positions of 2^32 bytes or more, or "
                       "a block spanning 2^56 bytes"));
  }
  std::vector<uint8_t> header;
  write_u64(metas_.size(), header);
  write_u64(num_terms_, header);
  SORVANE_TRY(out.write_all(header));
  SORVANE_TRY(out.write_all(metas_));
  SORVANE_TRY(out.write_all(data_));
  return uint64_t{16} + metas_.size() + data_.size();
}

IoResult<TermInfoStore> TermInfoStore::open(const FileSlice& slice) {
  if (slice.len() < 16) return err(IoError::unexpected_eof());
  SORVANE_ASSIGN_OR_RETURN(auto header, slice.read_range(0, 16));
  const uint64_t area = load_u64_le(header.data());
  const uint64_t num_terms = load_u64_le(header.data() + 8);
  if (area > slice.len() - 16) return err(IoError::unexpected_eof());
  SORVANE_ASSIGN_OR_RETURN(auto metas, slice.read_range(16, 16 + area));
  SORVANE_ASSIGN_OR_RETURN(auto data, slice.read_range(16 + area, slice.len()));

  // Check every meta now, so that lookups need no checks.
  const uint64_t blocks = num_terms / kTermInfoBlockLen + (num_terms % kTermInfoBlockLen != 0 ? 1 : 0);
  // Rounding up by the remainder, not by adding 255 first, keeps a term count near 2^64 from
  // wrapping round to zero blocks and matching an empty meta area.
  if (area % kTermInfoBlockMetaLen != 0 || area / kTermInfoBlockMetaLen != blocks)
    return err(term_info_store_corrupted());
  for (uint64_t b = 0; b < blocks; ++b) {
    const BlockMeta m = read_meta(metas.data() + b * kTermInfoBlockMetaLen);
    if (m.doc_freq_bits > 32 || m.postings_bits > kMaxWidth || m.positions_bits > kMaxWidth)
      return err(term_info_store_corrupted());
    // The last block may be partial: 600 terms give blocks of 256, 256 and 88.
    const uint64_t k = std::min<uint64_t>(kTermInfoBlockLen, num_terms - b * kTermInfoBlockLen);
    // The offset is compared first, so that the subtraction cannot wrap.
    if (m.offset > data.len() || (data.len() - m.offset) * 8 < m.data_bits(k)) return err(term_info_store_corrupted());
  }
  return TermInfoStore(std::move(metas), std::move(data), num_terms);
}

TermInfo TermInfoStore::get(uint64_t ordinal) const {
  if (ordinal >= num_terms_) return {};
  const BlockMeta m = read_meta(metas_.data() + (ordinal / kTermInfoBlockLen) * kTermInfoBlockMetaLen);
  const uint64_t i = ordinal % kTermInfoBlockLen;
  if (i == 0) return m.ref;
  const uint64_t w = m.entry_bits();
  // The first term has no entry, so term i uses entry i - 1. With offset 100 and widths adding up
  // to 10, term 3 starts at bit 800 + 20 = 820, and its ends are read from bit 830 on.
  const uint64_t a = m.offset * 8 + (i - 1) * w;
  const uint64_t p0 = m.ref.postings_start;
  const uint64_t q0 = m.ref.positions_start;
  TermInfo info;
  info.postings_start = p0 + read_bits(data_, a, m.postings_bits);
  info.postings_end = p0 + read_bits(data_, a + w, m.postings_bits);
  info.positions_start = q0 + read_bits(data_, a + m.postings_bits, m.positions_bits);
  info.positions_end = q0 + read_bits(data_, a + m.postings_bits + w, m.positions_bits);
  info.doc_freq = static_cast<uint32_t>(read_bits(data_, a + m.postings_bits + m.positions_bits, m.doc_freq_bits));
  return info;
}

}  // namespace sorvane
