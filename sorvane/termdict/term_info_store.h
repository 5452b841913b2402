#pragma once
// The term info store: TermInfos by term ordinal, in blocks of 256.
//
// Layout (little-endian):
//   u64 block-meta area length (39 x number of blocks)   u64 number of terms
//   block metas, 39 bytes each:
//     u64 offset of the block's packed data   u32 doc_freq of its first term
//     u64 postings start   u32 postings length   (first term)
//     u64 positions start  u32 positions length  (first term)
//     u8 doc_freq width   u8 postings width   u8 positions width
//   packed data, block after block, each starting on a byte boundary
// A block's first term lives in its meta. Each later term j is one entry
// (postings start - ref, positions start - ref, doc_freq) in the three
// widths; after the last entry come the last term's postings end and
// positions end, both minus the reference starts. A term's ends are the
// next term's starts. Bits are least significant first (see BitPacker).
//
// Limits: a block's first term must have postings and positions shorter
// than 2^32 bytes, and a block's offsets must span less than 2^56 bytes.
// The writer reports a store that breaks them when it is serialised.
// The reader checks every meta when it opens the store, so get() reads
// inside the store and needs at most five unaligned 8-byte loads.

#include <cstdint>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/writer.h"
#include "sorvane/termdict/term_info.h"

namespace sorvane {

inline constexpr size_t kTermInfoBlockLen = 256;
inline constexpr size_t kTermInfoBlockMetaLen = 39;

class TermInfoStoreWriter {
 public:
  TermInfoStoreWriter() { block_.reserve(kTermInfoBlockLen); }

  // Terms come in term order; never fails (limits are reported by
  // serialize).
  void write_term_info(const TermInfo& info);

  // Packs the pending partial block, then writes the store. Returns the
  // number of bytes written.
  IoResult<uint64_t> serialize(Writer& out);

  uint64_t num_terms() const { return num_terms_; }

 private:
  void pack_block();

  std::vector<TermInfo> block_;
  std::vector<uint8_t> metas_;
  std::vector<uint8_t> data_;
  uint64_t num_terms_ = 0;
  bool over_limits_ = false;
};

class TermInfoStore {
 public:
  // Errors: a store shorter than its header or its meta area ("failed to
  // fill whole buffer"); metas that do not match the number of terms, a
  // width above 56 or packed data cut short ("term info store corrupted").
  static IoResult<TermInfoStore> open(const FileSlice& slice);

  uint64_t num_terms() const { return num_terms_; }
  // The TermInfo of `ordinal`; an ordinal at or past num_terms() (only a
  // damaged dictionary asks for one) gives an all-zero TermInfo.
  TermInfo get(uint64_t ordinal) const;

 private:
  TermInfoStore(OwnedBytes metas, OwnedBytes data, uint64_t num_terms)
      : metas_(std::move(metas)), data_(std::move(data)), num_terms_(num_terms) {}

  OwnedBytes metas_;
  OwnedBytes data_;
  uint64_t num_terms_;
};

}  // namespace sorvane
