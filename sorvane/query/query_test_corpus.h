#pragma once
// Test helpers: an index of one text field "body" (field 0), each inner
// list of texts written as one segment, and a searcher over it; the top k
// of a pruning walk and of an exhaustive list, for comparing the two.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sorvane/query/weight.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/testing/test_support.h"

namespace sorvane::testing_support {

struct TestCorpus {
  std::optional<Index> index;
  std::shared_ptr<const Searcher> searcher;

  const SegmentReader& segment(uint32_t ord = 0) const { return searcher->segment_reader(ord); }
};

inline TextFieldIndexing with_freqs_and_norms() { return TextFieldIndexing{RecordOption::WithFreqs, true, "default"}; }

// `executor` (when given) is attached to the index before the reader opens.
inline TestCorpus text_corpus(const std::vector<std::vector<std::string>>& segments,
                              TextFieldIndexing indexing = with_freqs_and_norms(),
                              std::optional<Executor> executor = std::nullopt) {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_field(FieldEntry{"body", FieldType::text(TextOptions{indexing, false, {}, false})}).ok());
  auto index = create_test_index(std::move(b).build());
  EXPECT_TRUE(index.ok());
  if (executor) index->set_executor(std::move(*executor));
  for (const auto& texts : segments) {
    std::vector<DefaultDocument> docs;
    for (const std::string& text : texts) {
      DefaultDocument doc;
      doc.add_text(0, text);
      docs.push_back(std::move(doc));
    }
    EXPECT_TRUE(add_test_segment(*index, docs, 200'000'000).ok());
  }
  auto reader = IndexReader::open(*index);
  EXPECT_TRUE(reader.ok());
  TestCorpus out;
  out.searcher = reader->searcher();
  out.index = std::move(*index);
  return out;
}

// The best k of `all` by score, ties by doc id, best first.
inline std::vector<Hit> best_k(std::vector<Hit> all, size_t k) {
  std::stable_sort(all.begin(), all.end(), [](const Hit& x, const Hit& y) { return x.score > y.score; });
  all.resize(std::min(k, all.size()));
  return all;
}

// Runs walk(threshold, callback) with a callback that keeps the best k
// offers and raises the threshold to the k-th best score once k are held,
// as a top-k collector does; checks that offers come in increasing doc
// order and beat the threshold. Returns the best k, best first.
inline std::vector<Hit> top_k_of(const std::function<void(float, const PruningCallback&)>& walk, size_t k) {
  std::vector<Hit> top;
  const float lowest = std::numeric_limits<float>::lowest();
  float threshold = lowest;
  DocId last = 0;
  bool first = true;
  walk(lowest, [&](DocId d, float s) {
    EXPECT_TRUE(first || d > last) << d << " after " << last;
    EXPECT_GT(s, threshold) << d;
    first = false;
    last = d;
    top.push_back({d, s});
    top = best_k(std::move(top), k);
    threshold = top.size() == k ? top.back().score : lowest;
    return threshold;
  });
  return top;
}

}  // namespace sorvane::testing_support
