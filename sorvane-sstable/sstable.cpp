/*
 * Opens a sorted table and answers range scans and ordinal lookups by reading just the blocks that
 * can matter. Opening reads the footer, then the index it points to, and keeps the data as a
 * slice. A scan asks the index for the blocks of both bounds, reads that span at once and hands it
 * to a streamer, which drops the leading keys below the lower bound and stops at the first key
 * past the upper one. Ordinal lookups load one block and count keys from its first ordinal.
 */
#include "sorvane-sstable/sstable.h"

#include <algorithm>

#include "sorvane-common/debug_text.h"
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {
// u64 index offset, u64 key count and u32 version: 8 + 8 + 4 bytes.
constexpr size_t kFooterLen = 20;

bool below(std::span<const uint8_t> key, const FstBound& lower) {
  const auto cmp = std::lexicographical_compare_three_way(key.begin(), key.end(), lower.key.begin(), lower.key.end());
  switch (lower.kind) {
    case FstBound::Kind::Unbounded: return false;
    case FstBound::Kind::Included: return cmp < 0;
    case FstBound::Kind::Excluded: return cmp <= 0;
  }
  return false;
}
}  // namespace

IoResult<SSTable> SSTable::open(const FileSlice& table, SSTableValueKind kind) {
  const size_t len = table.len();
  if (len < kFooterLen) return err(IoError::unexpected_eof());
  SORVANE_ASSIGN_OR_RETURN(auto footer, table.read_range(len - kFooterLen, len));
  const uint64_t index_offset = load_u64_le(footer.data());
  const uint64_t num_keys = load_u64_le(footer.data() + 8);
  const uint32_t version = load_u32_le(footer.data() + 16);
  if (version != 2 && version != 3) {
    return err(IoError(IoErrorKind::Other,
                       "Unsupported sstable version, expected one of [2, 3], found " + std::to_string(version)));
  }
  // Checked before the reads below, so that the index range cannot be reversed.
  if (index_offset > len - kFooterLen) return err(sstable_corruption());
  SORVANE_ASSIGN_OR_RETURN(auto index_bytes, table.read_range(index_offset, len - kFooterLen));
  FileSlice data = table.slice(0, index_offset);

  if (version == 2) {
    auto index = SSTableIndexV2::load(std::move(index_bytes));
    if (!index) return err(sstable_corruption());
    return SSTable(std::move(data), num_keys, version, std::move(*index), kind);
  }
  const size_t n = index_bytes.len();
  if (n < 8) return err(IoError::unexpected_eof());
  const uint64_t fst_len = load_u64_le(index_bytes.data() + n - 8);
  // Zero means there is no FST: the single block is taken to span 0 up to the index offset, and
  // the reader stops by itself at an end marker inside that span.
  if (fst_len == 0) return SSTable(std::move(data), num_keys, version, SSTableIndex::single(index_offset), kind);
  auto index = SSTableIndexV3::load(index_bytes.slice(0, n - 8), fst_len);
  if (!index) return err(sstable_corruption());
  return SSTable(std::move(data), num_keys, version, std::move(*index), kind);
}

IoResult<OwnedBytes> SSTable::read_blocks(uint64_t start, uint64_t end) const {
  if (start > end || end > data_.len()) return err(sstable_corruption());
  return data_.read_range(start, end);
}

IoResult<SSTableStreamer> SSTable::stream_range(const FstBound& lower, const FstBound& upper) const {
  uint64_t start = 0;
  uint64_t end = data_.len();
  std::optional<uint64_t> first_ordinal;
  bool empty = false;
  if (lower.kind != FstBound::Kind::Unbounded) {
    SORVANE_ASSIGN_OR_RETURN(auto found, index_.block_of_key(lower.key));
    const auto block = found;
    // No block key reaches the lower bound, so no key in the table can either.
    if (!block) {
      empty = true;
    } else {
      const auto addr = index_.block_addr(*block);
      if (!addr) return err(sstable_corruption());
      start = addr->start;
      first_ordinal = addr->first_ordinal;
    }
  }
  if (!empty && upper.kind != FstBound::Kind::Unbounded) {
    SORVANE_ASSIGN_OR_RETURN(auto found, index_.block_of_key(upper.key));
    // No block at or after the upper key means it lies past the last block key, so the scan runs
    // to the end of the data.
    if (const auto block = found) {
      const auto addr = index_.block_addr(*block);
      if (!addr) return err(sstable_corruption());
      end = addr->end;
    }
  }
  // Bounds in the wrong order give an empty stream, not a negative range.
  if (empty || end < start) {
    return SSTableStreamer(OwnedBytes::empty(), kind_, lower, upper, std::nullopt);
  }
  SORVANE_ASSIGN_OR_RETURN(auto bytes, read_blocks(start, end));
  return SSTableStreamer(std::move(bytes), kind_, lower, upper, first_ordinal);
}

IoResult<bool> SSTable::ord_to_str(uint64_t ordinal, std::string& out) const {
  out.clear();
  if (ordinal >= num_keys_) return false;
  const auto found = index_.block_of_ordinal(ordinal);
  if (!found) return false;
  const BlockAddr addr = found->second;
  SORVANE_ASSIGN_OR_RETURN(auto bytes, read_blocks(addr.start, addr.end));
  SSTableBlockReader reader(std::move(bytes), kind_);
  SORVANE_ASSIGN_OR_RETURN(auto loaded, reader.read_block());
  // Counting upwards from a first ordinal above the target would never meet it.
  if (!loaded || ordinal < addr.first_ordinal) return false;
  for (uint64_t ord = addr.first_ordinal;; ++ord) {
    SORVANE_ASSIGN_OR_RETURN(auto more, reader.next_key());
    if (!more) return false;
    if (ord == ordinal) break;
  }
  out.assign(reinterpret_cast<const char*>(reader.key().data()), reader.key().size());
  if (!is_valid_utf8(out)) {
    out.clear();
    return err(IoError::invalid_data("Not valid utf-8"));
  }
  return true;
}

SSTableStreamer::SSTableStreamer(OwnedBytes bytes, SSTableValueKind kind, FstBound lower, FstBound upper,
                                 std::optional<uint64_t> first_ordinal)
    : reader_(std::move(bytes), kind),
      kind_(kind),
      lower_(std::move(lower)),
      upper_(std::move(upper)),
      started_(first_ordinal.has_value() && *first_ordinal > 0) {
  // advance adds one before returning a key, so a first ordinal of 5 is held as 4. A first ordinal
  // of 0 has no predecessor, which is why started_ stays false and advance sets 0 itself.
  if (started_) ord_ = *first_ordinal - 1;
}

SSTableRange SSTableStreamer::value() const {
  if (kind_ != SSTableValueKind::Range) return {};
  return reader_.range_value();
}

IoResult<bool> SSTableStreamer::advance() {
  while (!done_) {
    SORVANE_ASSIGN_OR_RETURN(auto more, reader_.next_key());
    if (!more) {
      SORVANE_ASSIGN_OR_RETURN(auto loaded, reader_.read_block());
      if (!loaded) {
        done_ = true;
        return false;
      }
      continue;
    }
    // Counted before the bounds are tested, so skipped keys still use up their ordinals.
    ord_ = started_ ? ord_ + 1 : 0;
    started_ = true;
    if (lower_.kind != FstBound::Kind::Unbounded) {
      if (below(reader_.key(), lower_)) continue;
      // Keys ascend, so once one passes the lower bound the later ones do too and the comparison
      // can stop.
      lower_ = FstBound::unbounded();
    }
    if (upper_.exceeded_by(reader_.key())) {
      done_ = true;
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace sorvane
