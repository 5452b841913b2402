#include "sorvane/postings/indexing_context.h"

#include <algorithm>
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

std::vector<TermRecord> sorted_term_records(const IndexingContext& ctx) {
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
