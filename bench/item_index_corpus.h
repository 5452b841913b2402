#pragma once
// Benchmark corpus of the search benchmarks: a real item index of 100,000
// documents in four segments (one commit per 25,000), named from 3,000
// made-up words of 3 to 9 letters. Each benchmark shapes its documents.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace bench_corpus {

struct ItemCorpus {
  sorvane::Index index;
  sorvane::IndexReader reader;
  items::SearchFields fields;
};

// `make(i, rng, vocabulary, fields)` builds document i; the vocabulary is
// the made-up words followed by `extra_words`. Built once per call site.
template <class Make>
const ItemCorpus* build_item_corpus(const std::vector<std::string>& extra_words, Make make) {
  auto index = items::open_item_index();
  if (!index) std::abort();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 50'000'000);
  auto reader = sorvane::IndexReader::open(*index);
  if (!writer || !reader) std::abort();
  const auto f = items::resolve_search_fields(index->schema());
  std::mt19937 rng(11);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 3 + static_cast<int>(rng() % 7);
    for (int j = 0; j < len; ++j) w.push_back(static_cast<char>('a' + rng() % 26));
    vocabulary.push_back(w);
  }
  vocabulary.insert(vocabulary.end(), extra_words.begin(), extra_words.end());
  for (int i = 0; i < 100'000; ++i) {
    if (!writer->add_document(make(i, rng, vocabulary, f))) std::abort();
    if (i % 25'000 == 24'999 && !writer->commit()) std::abort();
  }
  if (!reader->reload()) std::abort();
  return new ItemCorpus{std::move(*index), std::move(*reader), f};
}

}  // namespace bench_corpus
