#pragma once
// The rows of the latest item searches, kept for the text typed again: a
// word typed back with Backspace asks once more for every prefix it had, and
// the search over the same searcher with the same query and settings gives
// the same rows. An entry is reused only over the very searcher it was made
// from (a commit or a reload makes a new one, and with it a miss), and only
// for a few seconds: the ranking reads the clock (the age of a file's last
// change counts in steps of a quarter of an hour and more), so the rows of a
// text searched again within those seconds are the rows a search then would
// give, save a file crossing such a step meanwhile.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "search/item_query.h"
#include "search/result_rows.h"
#include "sorvane/sorvane_fwd.h"

namespace search {

// What decides the rows of one item search besides the searcher.
struct RowsKey {
  std::string lowered;  // the lowered query the clauses are built from
  std::string typed;    // exactly as typed (the learned query, the tweak)
  SearchMode mode = SearchMode::Full;
  ItemQuerySettings settings;
  friend bool operator==(const RowsKey&, const RowsKey&) = default;
};

class RowsCache {
 public:
  using Clock = std::chrono::steady_clock;
  // A word of up to sixteen letters typed and taken back; some 40 rows of
  // one or two kilobytes each.
  static constexpr size_t kEntries = 16;
  static constexpr std::chrono::seconds kReuseFor{5};

  // A copy of the rows kept for `key` over `searcher` at most kReuseFor
  // before `now`, or none.
  std::optional<Rows> find(const std::shared_ptr<const sorvane::Searcher>& searcher, const RowsKey& key,
                           Clock::time_point now = Clock::now()) const;
  // Keeps `rows` (a copy) for `key` over `searcher`; entries of an earlier
  // searcher are dropped, and the oldest when more than kEntries are kept.
  void keep(const std::shared_ptr<const sorvane::Searcher>& searcher, RowsKey key, const Rows& rows,
            Clock::time_point now = Clock::now());

 private:
  struct Entry {
    RowsKey key;
    Rows rows;
    Clock::time_point made;
  };
  mutable std::mutex mutex_;
  // Only compared, never dereferenced: the weak pointer tells a searcher
  // still alive at this address from a new one made where it was.
  std::weak_ptr<const sorvane::Searcher> searcher_;
  std::deque<Entry> entries_;  // newest first
};

}  // namespace search
