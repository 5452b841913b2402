/*
 * Holds copies of search rows for one searcher at a time behind a mutex: keep() empties the list
 * when another searcher comes, while find() only reads and leaves expired entries in place.
 */
#include "search/rows_cache.h"

#include <algorithm>

namespace search {

std::optional<Rows> RowsCache::find(const std::shared_ptr<const sorvane::Searcher>& searcher, const RowsKey& key,
                                    Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!searcher || searcher_.lock() != searcher) return std::nullopt;
  for (const Entry& entry : entries_) {
    if (entry.key == key) {
      // An entry made after `now` has a negative age, which would pass the first test, so it is
      // refused separately.
      if (now - entry.made > kReuseFor || now < entry.made) return std::nullopt;
      return entry.rows;
    }
  }
  return std::nullopt;
}

void RowsCache::keep(const std::shared_ptr<const sorvane::Searcher>& searcher, RowsKey key, const Rows& rows,
                     Clock::time_point now) {
  if (!searcher) return;
  std::lock_guard lock(mutex_);
  if (searcher_.lock() != searcher) {
    entries_.clear();
    searcher_ = searcher;
  }
  // Dropping the old entry first keeps keys unique; find() stops at the first match.
  std::erase_if(entries_, [&key](const Entry& entry) { return entry.key == key; });
  entries_.push_front(Entry{std::move(key), rows, now});
  if (entries_.size() > kEntries) entries_.pop_back();
}

}  // namespace search
