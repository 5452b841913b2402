/*
 * Stores block addresses as straight lines plus small signed corrections, and recomputes a single
 * address from a few bytes without unpacking its neighbours. The writer buffers addresses until a
 * group is full, fits one line to the starts and another to the ordinals, then appends a meta and
 * a bit run; finish must follow the last push. The reader validates a group's meta first, then
 * checks that the bits it needs lie inside the packed bytes. Lookups by block number and by
 * ordinal share that per-group decoding.
 */
#include "sorvane-sstable/block_addr_store.h"

#include <algorithm>

#include "sorvane-bitpacker/bit_packer.h"
#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {

// Slope through the points (i, p(i)), i = 1..: the points with the largest
// and the smallest p(i)/i (the later one on ties) give the rounded quotient
// (p_max + p_min + (i_max + i_min) / 2) / (i_max + i_min).
uint32_t slope(const std::vector<uint64_t>& p) {
  if (p.empty()) return 0;
  size_t i_max = 1, i_min = 1;
  uint32_t q_max = static_cast<uint32_t>(p[0]), q_min = q_max;
  for (size_t i = 1; i <= p.size(); ++i) {
    const uint32_t q = static_cast<uint32_t>(p[i - 1] / i);
    if (q >= q_max) q_max = q, i_max = i;
    if (q <= q_min) q_min = q, i_min = i;
  }
  const uint64_t n = i_max + i_min;
  // For points 10, 21, 29 the whole quotients are 10, 10, 9, so i_max is 2 and i_min is 3, and (21
  // + 29 + 2) / 5 gives 10.
  return static_cast<uint32_t>((p[i_max - 1] + p[i_min - 1] + n / 2) / n);
}

// Residual width: compute_num_bits of the largest |p(i) - i*slope|, plus 1.
uint8_t residual_width(const std::vector<uint64_t>& p, uint32_t s) {
  uint64_t d = 0;
  for (size_t i = 1; i <= p.size(); ++i) {
    const uint64_t line = i * uint64_t{s};
    d = std::max(d, p[i - 1] >= line ? p[i - 1] - line : line - p[i - 1]);
  }
  return static_cast<uint8_t>(compute_num_bits(d) + 1);
}

}  // namespace

void BlockAddressStoreWriter::push(const BlockAddr& addr) {
  group_.push_back(addr);
  if (group_.size() == kBlocksPerGroup) flush_group();
}

void BlockAddressStoreWriter::finish() {
  // flush_group reads group_[0], so an empty group must not reach it; that is the state after an
  // exact multiple of 128 pushes.
  if (!group_.empty()) flush_group();
}

void BlockAddressStoreWriter::flush_group() {
  const size_t n = group_.size();
  const BlockAddr& first = group_[0];
  std::vector<uint64_t> starts;  // s(1..n-1), then e
  std::vector<uint64_t> ords;    // o(1..n-1)
  for (size_t i = 1; i < n; ++i) {
    starts.push_back(group_[i].start - first.start);
    ords.push_back(group_[i].first_ordinal - first.first_ordinal);
  }
  // One more start than ordinals: the reader takes a block's end from the next block's start, so
  // only the last end needs its own point. Blocks must therefore lie back to back.
  starts.push_back(group_[n - 1].end - first.start);
  const uint32_t p = slope(starts);
  const uint32_t r = slope(ords);
  const uint8_t w_s = residual_width(starts, p);
  const uint8_t w_o = residual_width(ords, r);
  // Offsets of 2^55 bytes and more cannot be stored; no table gets near.
  if (w_s > 56 || w_o > 56) fatal("assertion failed: block address residual width <= 56");

  // The offset has to be taken before packing, while packed_ still ends where this group begins.
  write_u64(packed_.size(), metas_);
  write_u64(first.start, metas_);
  write_u64(first.first_ordinal, metas_);
  write_u32(p, metas_);
  write_u32(r, metas_);
  metas_.push_back(w_o);
  metas_.push_back(w_s);
  write_u16(static_cast<uint16_t>(n - 1), metas_);

  // The bias turns signed residuals into unsigned ones: with width 2 it is 2, and -1, 0, 1 are
  // packed as 1, 2, 3.
  const uint64_t k_s = uint64_t{1} << (w_s - 1);
  const uint64_t k_o = uint64_t{1} << (w_o - 1);
  BitPacker packer;
  for (size_t i = 1; i < n; ++i) {
    packer.write(starts[i - 1] + k_s - i * uint64_t{p}, w_s, packed_);
    packer.write(ords[i - 1] + k_o - i * uint64_t{r}, w_o, packed_);
  }
  packer.write(starts[n - 1] + k_s - n * uint64_t{p}, w_s, packed_);
  packer.flush(packed_);
  group_.clear();
}

std::optional<BlockAddressStore::Meta> BlockAddressStore::meta(size_t group) const {
  if (group >= num_groups()) return std::nullopt;
  const uint8_t* m = metas_.data() + group * kBlockMetaLen;
  Meta meta{load_u64_le(m), load_u64_le(m + 8), load_u64_le(m + 16), load_u32_le(m + 24), load_u32_le(m + 28), m[32],
            m[33],          load_u16_le(m + 34)};
  // Width 0 would make the shift by the width minus 1 invalid, and 56 bits plus up to 7 bits of
  // misalignment still fit the 64-bit word used for reading.
  if (meta.w_s == 0 || meta.w_s > 56 || meta.w_o == 0 || meta.w_o > 56) return std::nullopt;
  if (meta.offset > packed_.len()) return std::nullopt;
  return meta;
}

std::optional<BlockAddr> BlockAddressStore::addr_in_group(const Meta& m, uint32_t a) const {
  if (a > m.count_minus_one) return std::nullopt;
  const uint8_t* data = packed_.data() + m.offset;
  const uint64_t avail = packed_.len() - m.offset;
  const uint64_t pair = uint64_t{m.w_s} + m.w_o;
  // The end residual, at bit a * pair, is the last thing read. With w_s 5, w_o 3 and a = 3, the
  // start is at bit 16, the ordinal at 21 and the end at 24, so 29 bits must exist.
  if (avail * 8 < a * pair + m.w_s) return std::nullopt;
  auto bits = [&](uint64_t at, uint8_t width) {
    const uint64_t byte = at / 8;
    uint8_t word[8] = {};
    std::copy_n(data + byte, std::min<uint64_t>(8, avail - byte), word);
    return (load_u64_le(word) >> (at % 8)) & ((uint64_t{1} << width) - 1);
  };
  const uint64_t k_s = uint64_t{1} << (m.w_s - 1);
  const uint64_t k_o = uint64_t{1} << (m.w_o - 1);
  BlockAddr addr;
  if (a == 0) {
    addr.start = m.start;
    addr.first_ordinal = m.ordinal;
  } else {
    const uint64_t x = (a - 1) * pair;
    addr.start = m.start + a * uint64_t{m.p} + bits(x, m.w_s) - k_s;
    addr.first_ordinal = m.ordinal + a * uint64_t{m.r} + bits(x + m.w_s, m.w_o) - k_o;
  }
  addr.end = m.start + (a + 1) * uint64_t{m.p} + bits(a * pair, m.w_s) - k_s;
  return addr;
}

std::optional<BlockAddr> BlockAddressStore::block_addr(uint64_t block) const {
  const auto m = meta(block / kBlocksPerGroup);
  if (!m) return std::nullopt;
  return addr_in_group(*m, static_cast<uint32_t>(block % kBlocksPerGroup));
}

std::optional<std::pair<uint64_t, BlockAddr>> BlockAddressStore::block_for_ordinal(uint64_t ordinal) const {
  // Last group whose first ordinal is at most `ordinal`.
  size_t lo = 0, hi = num_groups();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const auto m = meta(mid);
    if (!m) return std::nullopt;
    if (m->ordinal <= ordinal) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return std::nullopt;
  const size_t g = lo - 1;
  // lo exceeds 0 only after meta(lo - 1) was read with success, so this value is present.
  const auto m = meta(g);
  // Last position in 0..m whose first ordinal is at most `ordinal`.
  uint32_t plo = 1, phi = uint32_t{m->count_minus_one} + 1;
  // Position 0 already qualifies through the group's own ordinal, so the search starts at 1 and
  // plo - 1 cannot underflow.
  while (plo < phi) {
    const uint32_t mid = plo + (phi - plo) / 2;
    const auto addr = addr_in_group(*m, mid);
    if (!addr) return std::nullopt;
    if (addr->first_ordinal <= ordinal) {
      plo = mid + 1;
    } else {
      phi = mid;
    }
  }
  const uint32_t pos = plo - 1;
  const auto addr = addr_in_group(*m, pos);
  if (!addr) return std::nullopt;
  return std::pair{g * kBlocksPerGroup + pos, *addr};
}

}  // namespace sorvane
