#pragma once
// MinShouldMatchScorer: the documents on which at least `minimum_matches`
// sub-scorers agree (a minimum of Should clauses).
//
// A binary min-heap holds every sub-scorer with its current doc. Each
// advance pops the sub-scorers doc by doc, counting those on the doc being
// gathered and (summing) adding their scores in pop order, advancing each
// and pushing it back; the first larger doc popped after the count reached
// the minimum is pushed back unchanged and the gathered doc is returned.
// Sub-scorers that run out are dropped. seek advances until the doc reaches
// the target. The score is the gathered sum, or 1.0 with NoScoreCombiner.
//
// The minimum is at least 1 (the boolean weight builds it with 2 or more);
// with fewer sub-scorers than the minimum the scorer is TERMINATED from
// creation.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane-common/fatal.h"
#include "sorvane/query/score_combiner.h"
#include "sorvane/query/scorer.h"

namespace sorvane {

template <class Combiner>
class MinShouldMatchScorer final : public Scorer {
 public:
  MinShouldMatchScorer(std::vector<std::unique_ptr<Scorer>> scorers, size_t minimum_matches)
      : minimum_matches_(minimum_matches) {
    SORVANE_ASSERT(minimum_matches >= 1);
    heap_.reserve(scorers.size());
    for (auto& s : scorers) {
      const DocId d = s->doc();
      heap_.push_back(Entry{std::move(s), d});
    }
    std::make_heap(heap_.begin(), heap_.end(), later);
    if (heap_.size() >= minimum_matches_) advance();
  }

  DocId advance() override {
    size_t count = 0;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), later);
      Entry& entry = heap_.back();
      if (entry.doc == TERMINATED) {
        if (!error_) error_ = entry.scorer->error();
        heap_.pop_back();
        continue;
      }
      if (entry.doc == current_doc_) {
        ++count;
      } else {
        if (count >= minimum_matches_) {
          std::push_heap(heap_.begin(), heap_.end(), later);
          current_score_ = gathered();
          return current_doc_;
        }
        current_doc_ = entry.doc;
        count = 1;
        sum_.clear();
      }
      sum_.update(*entry.scorer);
      entry.doc = entry.scorer->advance();
      std::push_heap(heap_.begin(), heap_.end(), later);
    }
    if (count < minimum_matches_) current_doc_ = TERMINATED;
    current_score_ = gathered();
    return current_doc_;
  }

  DocId seek(DocId target) override {
    while (current_doc_ < target) advance();
    return current_doc_;
  }

  DocId doc() const override { return current_doc_; }
  float score() override { return current_score_; }
  // The first error of a sub-scorer already dropped, else of one still held.
  std::optional<EngineError> error() const override {
    if (error_) return error_;
    for (const Entry& e : heap_) {
      if (auto found = e.scorer->error()) return found;
    }
    return std::nullopt;
  }
  // The largest size hint among the sub-scorers still held.
  uint32_t size_hint() const override {
    uint32_t hint = 0;
    for (const Entry& e : heap_) hint = std::max(hint, e.scorer->size_hint());
    return hint;
  }

 private:
  struct Entry {
    std::unique_ptr<Scorer> scorer;
    DocId doc;
  };
  // Heap order: the smallest doc on top.
  static bool later(const Entry& a, const Entry& b) { return a.doc > b.doc; }
  float gathered() const { return sum_.score(); }

  std::vector<Entry> heap_;
  size_t minimum_matches_;
  DocId current_doc_ = TERMINATED;
  float current_score_ = 0.0f;
  Combiner sum_;
  std::optional<EngineError> error_;
};

}  // namespace sorvane
