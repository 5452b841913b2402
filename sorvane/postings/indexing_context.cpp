#include "sorvane/postings/indexing_context.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace sorvane {

uint32_t PathToUnorderedId::get_or_allocate_unordered_id(std::string_view path) {
  if (auto it = ids_.find(path); it != ids_.end()) return it->second;
  const auto id = static_cast<uint32_t>(paths_.size());
  auto [it, inserted] = ids_.emplace(std::string(path), id);
  paths_.push_back(&it->first);
  return id;
}

PathToUnorderedId::Ordered PathToUnorderedId::ordered() const {
  std::vector<uint32_t> by_path(paths_.size());
  std::iota(by_path.begin(), by_path.end(), 0u);
  std::sort(by_path.begin(), by_path.end(), [&](uint32_t a, uint32_t b) { return *paths_[a] < *paths_[b]; });
  Ordered out;
  out.unordered_to_ord.resize(paths_.size());
  for (uint32_t ord = 0; ord < by_path.size(); ++ord) {
    out.sorted_paths.push_back(*paths_[by_path[ord]]);
    out.unordered_to_ord[by_path[ord]] = ord;
  }
  return out;
}

namespace {

// Bytes [from, from + 8) of a key as a big-endian number, zeros past its
// end: numbers in this order are the keys' byte order, except that a key
// and the same key followed by zero bytes tie.
uint64_t key_prefix_at(std::span<const uint8_t> key, size_t from) {
  uint8_t bytes[8] = {};
  if (key.size() > from) std::memcpy(bytes, key.data() + from, std::min<size_t>(8, key.size() - from));
  uint64_t v;
  std::memcpy(&v, bytes, 8);
  return __builtin_bswap64(v);
}

// Byte order of whole keys without JSON paths. Each key's first 16 bytes
// are compared as two numbers held beside the record, so most comparisons
// read no key from the term index's arena (megabytes, in no useful order).
// The numbers are taken while the table is walked, each entry read once.
std::vector<TermRecord> sorted_plain_term_records(const IndexingContext& ctx) {
  struct Keyed {
    uint64_t first;
    uint64_t second;
    uint32_t index;
  };
  std::vector<TermRecord> records;
  std::vector<Keyed> keyed;
  records.reserve(ctx.term_index.len());
  keyed.reserve(ctx.term_index.len());
  ctx.term_index.for_each([&](std::span<const uint8_t> key, Addr value) {
    keyed.push_back({key_prefix_at(key, 0), key_prefix_at(key, 8), static_cast<uint32_t>(records.size())});
    records.push_back({key, value});
  });
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    const auto& ka = records[a.index].key;
    const auto& kb = records[b.index].key;
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
  });
  std::vector<TermRecord> sorted;
  sorted.reserve(records.size());
  for (const Keyed& k : keyed) sorted.push_back(records[k.index]);
  return sorted;
}

}  // namespace

std::vector<TermRecord> sorted_term_records(const IndexingContext& ctx) {
  if (ctx.path_to_unordered_id.len() == 0) return sorted_plain_term_records(ctx);
  std::vector<TermRecord> records;
  records.reserve(ctx.term_index.len());
  ctx.term_index.for_each([&](std::span<const uint8_t> key, Addr value) { records.push_back({key, value}); });
  const auto order = ctx.path_to_unordered_id.ordered();
  auto path_ord = [&](const TermRecord& r) {
    const uint32_t id = uint32_t{r.key[5]} << 24 | uint32_t{r.key[6]} << 16 | uint32_t{r.key[7]} << 8 | r.key[8];
    return order.unordered_to_ord[id];
  };
  auto is_json = [](const TermRecord& r) { return r.key.size() >= 9 && r.key[4] == 'j'; };
  std::sort(records.begin(), records.end(), [&](const TermRecord& a, const TermRecord& b) {
    // A field holds either JSON keys only or none.
    if (is_json(a) && is_json(b) && a.field() == b.field()) {
      const uint32_t pa = path_ord(a), pb = path_ord(b);
      if (pa != pb) return pa < pb;
      return std::lexicographical_compare(a.key.begin() + 9, a.key.end(), b.key.begin() + 9, b.key.end());
    }
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
  });
  return records;
}

}  // namespace sorvane
