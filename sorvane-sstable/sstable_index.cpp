/*
 * Maps a key or an ordinal to a block number and address, whichever of the three forms holds the
 * index. The loaders check lengths and build a form, giving nothing when the bytes do not parse;
 * lookups then branch on the form, by binary search in the list or by delegating to the FST and
 * the address store. Key and ordinal searches both rely on blocks being stored in ascending order.
 */
#include "sorvane-sstable/sstable_index.h"

#include <algorithm>

#include "sorvane-common/little_endian.h"
#include "sorvane-fst/fst_stream.h"
#include "sorvane-sstable/block_reader.h"

namespace sorvane {

std::optional<SSTableIndex> SSTableIndexV2::load(OwnedBytes index_bytes) {
  std::vector<SSTableIndex::Entry> list;
  SSTableBlockReader reader(std::move(index_bytes), SSTableValueKind::BlockAddr);
  while (true) {
    auto loaded = reader.read_block();
    if (!loaded) return std::nullopt;
    if (!*loaded) break;
    while (true) {
      auto more = reader.next_key();
      if (!more) return std::nullopt;
      if (!*more) break;
      list.push_back({std::vector<uint8_t>(reader.key().begin(), reader.key().end()), reader.block_addr_value()});
    }
  }
  // An index without entries counts as unreadable, so a loaded list holds at least one block.
  if (list.empty()) return std::nullopt;
  return SSTableIndex(std::move(list));
}

std::optional<SSTableIndex> SSTableIndexV3::load(OwnedBytes bytes, uint64_t fst_len) {
  // The first test keeps the subtraction from wrapping; the 8 bytes are the metas length that
  // follows the FST.
  if (fst_len > bytes.len() || bytes.len() - fst_len < 8) return std::nullopt;
  auto fst = Fst::open(bytes.slice(0, fst_len));
  if (!fst) return std::nullopt;
  const uint64_t metas_len = load_u64_le(bytes.data() + fst_len);
  const uint64_t rest = bytes.len() - fst_len - 8;
  if (metas_len > rest) return std::nullopt;
  const size_t metas_at = fst_len + 8;
  // The metas run for metas_len bytes, and whatever follows them is the packed residuals.
  BlockAddressStore store(bytes.slice(metas_at, metas_at + metas_len), bytes.slice_from(metas_at + metas_len));
  return SSTableIndex(SSTableIndex::FstForm{std::move(*fst), std::move(store)});
}

IoResult<std::optional<uint64_t>> SSTableIndex::block_of_key(std::span<const uint8_t> key) const {
  if (std::holds_alternative<BlockAddr>(form_)) return std::optional<uint64_t>(0);
  if (const auto* list = std::get_if<std::vector<Entry>>(&form_)) {
    const auto it = std::lower_bound(list->begin(), list->end(), key, [](const Entry& e, std::span<const uint8_t> k) {
      return std::lexicographical_compare(e.key.begin(), e.key.end(), k.begin(), k.end());
    });
    if (it == list->end()) return std::optional<uint64_t>();
    return std::optional<uint64_t>(static_cast<uint64_t>(it - list->begin()));
  }
  const auto& f = std::get<FstForm>(form_);
  FstStream stream(f.fst, nullptr, FstBound::included(key), FstBound::unbounded());
  const auto first = stream.next();
  // Tested before the missing result, so that damage is not taken for a key past the last block.
  if (stream.corrupted()) return err(sstable_corruption());
  if (!first) return std::optional<uint64_t>();
  return std::optional<uint64_t>(first->second);
}

std::optional<BlockAddr> SSTableIndex::block_addr(uint64_t block) const {
  if (const auto* single = std::get_if<BlockAddr>(&form_)) {
    if (block != 0) return std::nullopt;
    return *single;
  }
  if (const auto* list = std::get_if<std::vector<Entry>>(&form_)) {
    if (block >= list->size()) return std::nullopt;
    return (*list)[block].addr;
  }
  return std::get<FstForm>(form_).store.block_addr(block);
}

std::optional<std::pair<uint64_t, BlockAddr>> SSTableIndex::block_of_ordinal(uint64_t ordinal) const {
  // The ordinal is not compared with anything here; ord_to_str rejects ordinals past the last key
  // beforehand.
  if (const auto* single = std::get_if<BlockAddr>(&form_)) return std::pair{uint64_t{0}, *single};
  if (const auto* list = std::get_if<std::vector<Entry>>(&form_)) {
    const auto it = std::upper_bound(list->begin(), list->end(), ordinal,
                                     [](uint64_t o, const Entry& e) { return o < e.addr.first_ordinal; });
    // The iterator stands on the first block that starts after the ordinal, and the one before it
    // is the answer. With first ordinals 0 and 2, ordinal 1 gives block 0 and ordinal 2 gives
    // block 1.
    if (it == list->begin()) return std::nullopt;
    const auto block = static_cast<uint64_t>(it - list->begin()) - 1;
    return std::pair{block, (*list)[block].addr};
  }
  return std::get<FstForm>(form_).store.block_for_ordinal(ordinal);
}

}  // namespace sorvane
