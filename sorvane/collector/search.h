#pragma once
// The one search skeleton of the engine: compile the query into a weight
// once (scoring on when the collector needs scores), collect every segment
// through the searcher's executor (a segment's position is its
// segment_ord), then merge the segment results in segment order. The first
// error is returned unchanged.
//
// A collector is any type with SegmentFruit and Fruit types and
//   bool requires_scoring() const;
//   EngineResult<SegmentFruit> collect_segment(const Weight&, uint32_t segment_ord, const SegmentReader&) const;
//   EngineResult<Fruit> merge_results(std::vector<SegmentFruit>) const;
// It is shared read-only by the segment tasks, which may run in parallel.

#include <concepts>
#include <cstdint>
#include <utility>
#include <vector>

#include "sorvane/query/query.h"
#include "sorvane/reader/searcher.h"

namespace sorvane {

template <class C>
concept Collector = requires(const C& c, const Weight& w, uint32_t ord, const SegmentReader& r,
                             std::vector<typename C::SegmentFruit> fruits) {
  { c.requires_scoring() } -> std::convertible_to<bool>;
  { c.collect_segment(w, ord, r) } -> std::same_as<EngineResult<typename C::SegmentFruit>>;
  { c.merge_results(std::move(fruits)) } -> std::same_as<EngineResult<typename C::Fruit>>;
};

// The segments are collected through `executor` (the searcher's own in the
// overload below); every executor gives the same result.
template <Collector C>
EngineResult<typename C::Fruit> search(const Searcher& searcher, const Query& query, const C& collector,
                                       const Executor& executor) {
  auto weight =
      query.build_weight(collector.requires_scoring() ? EnableScoring::enabled(searcher)
                                                      : EnableScoring::disabled(searcher.schema(), &searcher));
  if (!weight) return err(std::move(weight).error());
  const Weight& shared = **weight;
  using Item = std::pair<uint32_t, const SegmentReader*>;
  std::vector<Item> items;
  const auto& readers = searcher.segment_readers();
  items.reserve(readers.size());
  for (size_t i = 0; i < readers.size(); ++i) items.emplace_back(static_cast<uint32_t>(i), readers[i].get());
  auto fruits = executor.map(
      [&](const Item& item) { return collector.collect_segment(shared, item.first, *item.second); }, std::move(items));
  if (!fruits) return err(std::move(fruits).error());
  return collector.merge_results(std::move(*fruits));
}

template <Collector C>
EngineResult<typename C::Fruit> search(const Searcher& searcher, const Query& query, const C& collector) {
  return search(searcher, query, collector, searcher.executor());
}

}  // namespace sorvane
