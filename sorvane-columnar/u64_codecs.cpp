/*
 * Opens stored u64 columns of the three codecs and answers range filters on bit-packed ones. An
 * open moves one cursor through the payload, so fields must be read in stored order: the stats
 * header first, then what the codec adds. Widths and lengths are checked before a codec is built,
 * because get_u64 itself checks neither the index nor the span. The codec keeps an owner of the
 * bytes beside the span that points into them.
 */
#include "sorvane-columnar/u64_codecs.h"

#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {

namespace {

// Up to 56 bits plus a start offset of up to 7 bits stay within eight bytes (63 bits), and 64-bit
// values start on byte boundaries.
bool is_valid_width(uint8_t num_bits) { return num_bits <= 56 || num_bits == 64; }

IoError corrupted_values(const char* what) {
  return IoError::invalid_data(std::string("Corrupted column values: ") + what);
}

// Takes the byte off the caller's cursor, which then stands at the bit stream or at the next block
// record.
IoResult<uint8_t> read_width(std::span<const uint8_t>& cursor) {
  if (cursor.empty()) return err(IoError::unexpected_eof());
  const uint8_t num_bits = cursor[0];
  cursor = cursor.subspan(1);
  if (!is_valid_width(num_bits)) return err(corrupted_values("bit width of 57 to 63 or above 64"));
  return num_bits;
}

}  // namespace

IoResult<BitpackedCodec> BitpackedCodec::open(OwnedBytes payload) {
  std::span<const uint8_t> cursor = payload.bytes();
  auto stats = ColumnStats::deserialize(cursor);
  if (!stats) return err(stats.error());
  const uint8_t num_bits = compute_num_bits(stats->amplitude());
  if (cursor.size() < bitpacked_stream_len(stats->num_rows, num_bits))
    return err(corrupted_values("bit-packed data too short"));
  OwnedBytes data = payload.slice(payload.len() - cursor.size(), payload.len());
  return BitpackedCodec(std::move(data), *stats, BitUnpacker(num_bits));
}

void BitpackedCodec::row_ids_in_range(uint64_t lo, uint64_t hi, uint32_t start, uint32_t end,
                                      std::vector<uint32_t>& output) const {
  // Past this check hi is at least min, so hi - min below cannot wrap.
  if (hi < lo || hi < stats_.min || lo > stats_.max) {
    output.clear();
    return;
  }
  const DividerU64 divider(stats_.gcd);
  // Bounds are compared in packed units: the lower one rounds up, the upper one down. With min 0
  // and gcd 10, [5, 15] becomes 1..1 and matches only the value 10.
  const uint64_t from_min = (lo > stats_.min ? lo : stats_.min) - stats_.min;
  uint64_t packed_lo = divider.divide(from_min);
  if (packed_lo * stats_.gcd != from_min) ++packed_lo;
  const uint64_t packed_hi = divider.divide(hi - stats_.min);
  const uint32_t stop = end < stats_.num_rows ? end : stats_.num_rows;
  if (start >= stop) {
    output.clear();
    return;
  }
  unpacker_.get_ids_for_value_range(packed_lo, packed_hi, start, stop, data_, output);
}

IoResult<LinearCodec> LinearCodec::open(OwnedBytes payload) {
  std::span<const uint8_t> cursor = payload.bytes();
  auto stats = ColumnStats::deserialize(cursor);
  if (!stats) return err(stats.error());
  auto line = Line::deserialize(cursor);
  if (!line) return err(line.error());
  auto num_bits = read_width(cursor);
  if (!num_bits) return err(num_bits.error());
  if (cursor.size() < bitpacked_stream_len(stats->num_rows, *num_bits))
    return err(corrupted_values("linear data too short"));
  return LinearCodec(payload, cursor, *stats, *line, BitUnpacker(*num_bits));
}

IoResult<BlockwiseLinearCodec> BlockwiseLinearCodec::open(OwnedBytes payload) {
  std::span<const uint8_t> cursor = payload.bytes();
  auto stats = ColumnStats::deserialize(cursor);
  if (!stats) return err(stats.error());
  if (cursor.size() < 4) return err(corrupted_values("blockwise payload shorter than its trailer"));
  // The records follow the data, so their length, held in the last four bytes, is needed to find
  // where the data ends.
  const uint32_t meta_len = load_u32_le(cursor.data() + cursor.size() - 4);
  if (meta_len > cursor.size() - 4) return err(corrupted_values("blockwise metadata longer than the payload"));
  const size_t data_len = cursor.size() - 4 - meta_len;
  std::span<const uint8_t> data = cursor.first(data_len);
  std::span<const uint8_t> meta = cursor.subspan(data_len, meta_len);

  const uint32_t num_rows = stats->num_rows;
  const uint32_t num_blocks = (num_rows + kLinearBlockLen - 1) / kLinearBlockLen;
  // Each record takes at least 3 bytes, so this bounds the allocation by the
  // metadata actually present.
  if (static_cast<uint64_t>(num_blocks) * 3 > meta.size()) return err(corrupted_values("blockwise metadata too short"));
  auto blocks = std::make_shared<std::vector<Block>>();
  blocks->reserve(num_blocks);
  uint64_t offset = 0;
  for (uint32_t b = 0; b < num_blocks; ++b) {
    auto line = Line::deserialize(meta);
    if (!line) return err(line.error());
    auto num_bits = read_width(meta);
    if (!num_bits) return err(num_bits.error());
    blocks->push_back(Block{*line, BitUnpacker(*num_bits), offset});
    const bool last = b + 1 == num_blocks;
    // The last block holds the remainder: of 513 rows, block 1 has 513 - 512 = 1 value.
    const uint32_t values = last ? num_rows - b * kLinearBlockLen : kLinearBlockLen;
    const uint64_t len = bitpacked_stream_len(values, *num_bits);
    if (offset + len > data.size()) return err(corrupted_values("blockwise data too short"));
    offset += len;
  }
  return BlockwiseLinearCodec(payload, data, *stats, std::move(blocks));
}

}  // namespace sorvane::columnar
