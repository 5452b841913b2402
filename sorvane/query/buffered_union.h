#pragma once
// BufferedUnion: the disjunction of sub-scorers, every document held by at
// least one of them, once, in increasing order, scored by a combiner.
//
// It works in windows of 4,096 consecutive doc ids rather than with a heap:
// a refill drains every sub-scorer up to the window's end into 64 words of
// 64 bits (bit b of word w is doc offset + 64 w + b) and one combiner per
// window position; advance then reads the window by scanning words. The
// combiner of a document takes the sub-scores in the current order of the
// sub-scorer list (a sub-scorer that runs out is replaced by the last one).
//
// Sub is TermScorer (called without the operation table) or Scorer; the
// combiner is SummingCombiner or NoScoreCombiner (no accumulators then).
// Sub-scorers at TERMINATED are dropped as soon as they are seen, so the
// list only holds live ones. Window words and accumulators are allocated
// once per union.
//
// Invariant while a doc is current: cursor <= the word of doc, every bit
// before it is clear, and an accumulator is clear unless its bit is set.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sorvane/query/score_combiner.h"
#include "sorvane/query/scorer.h"

namespace sorvane {

inline constexpr uint32_t kUnionWindowLen = 4096;

template <class Sub, class Combiner>
class BufferedUnion final : public Scorer {
 public:
  explicit BufferedUnion(std::vector<std::unique_ptr<Sub>> docsets) : docsets_(std::move(docsets)) {
    std::erase_if(docsets_, [this](const std::unique_ptr<Sub>& s) {
      if (s->doc() != TERMINATED) return false;
      if (!error_) error_ = s->error();
      return true;
    });
    words_ = std::make_unique<uint64_t[]>(kWords);  // zeroed
    if constexpr (Combiner::kScores) accumulators_ = std::make_unique<Combiner[]>(kUnionWindowLen);
    if (refill<true>()) {
      advance();
    } else {
      doc_ = TERMINATED;
    }
  }

  DocId advance() override {
    while (true) {
      for (; cursor_ < kWords; ++cursor_) {
        uint64_t& word = words_[cursor_];
        if (word == 0) continue;
        const uint32_t position = static_cast<uint32_t>(cursor_ * 64 + std::countr_zero(word));
        word &= word - 1;
        doc_ = offset_ + position;
        if constexpr (Combiner::kScores) {
          score_ = accumulators_[position].score();
          accumulators_[position].clear();
        } else {
          score_ = 1.0f;
        }
        return doc_;
      }
      if (!refill<true>()) {
        doc_ = TERMINATED;
        return doc_;
      }
    }
  }

  DocId seek(DocId target) override {
    if (doc_ >= target) return doc_;
    const uint32_t gap = target - offset_;
    if (gap < kUnionWindowLen) {
      // Inside the window: drop the words wholly below target, then walk.
      const size_t word = gap / 64;
      for (; cursor_ < word; ++cursor_) clear_word(cursor_);
      while (advance() < target) {
      }
      return doc_;
    }
    for (size_t w = cursor_; w < kWords; ++w) clear_word(w);
    for (size_t i = 0; i < docsets_.size();) {
      Sub& s = *docsets_[i];
      if (s.doc() < target && s.seek(target) == TERMINATED) {
        remove(i);
      } else {
        ++i;
      }
    }
    if (refill<true>()) return advance();
    doc_ = TERMINATED;
    return doc_;
  }

  DocId doc() const override { return doc_; }
  float score() override { return score_; }

  // The largest size hint of the live sub-scorers; 0 when none is left.
  uint32_t size_hint() const override {
    uint32_t hint = 0;
    for (const auto& s : docsets_) hint = std::max(hint, s->size_hint());
    return hint;
  }

  // Counts whole windows by population count. Consumes the union: its doc
  // is not updated.
  uint32_t count_all() override {
    if (doc_ == TERMINATED) return 0;
    uint32_t n = 1;
    for (; cursor_ < kWords; ++cursor_) {
      n += static_cast<uint32_t>(std::popcount(words_[cursor_]));
      words_[cursor_] = 0;
    }
    while (refill<false>()) {
      for (size_t w = 0; w < kWords; ++w) {
        n += static_cast<uint32_t>(std::popcount(words_[w]));
        words_[w] = 0;
      }
      cursor_ = kWords;
    }
    return n;
  }

  // The first error of a sub-scorer already dropped, else of a live one.
  std::optional<EngineError> error() const override {
    if (error_) return error_;
    for (const auto& s : docsets_) {
      if (auto e = s->error()) return e;
    }
    return std::nullopt;
  }

  const std::vector<std::unique_ptr<Sub>>& docsets() const { return docsets_; }

 private:
  static constexpr size_t kWords = kUnionWindowLen / 64;

  void remove(size_t i) {
    if (!error_) error_ = docsets_[i]->error();
    docsets_[i] = std::move(docsets_.back());
    docsets_.pop_back();
  }

  void clear_word(size_t w) {
    uint64_t& word = words_[w];
    if constexpr (Combiner::kScores) {
      for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
        accumulators_[w * 64 + static_cast<size_t>(std::countr_zero(bits))].clear();
      }
    }
    word = 0;
  }

  // Fills the next window from the smallest doc of the sub-scorers; false
  // when none is left. Without kScore (counting) no score is taken.
  template <bool kScore>
  bool refill() {
    if (docsets_.empty()) return false;
    DocId smallest = docsets_[0]->doc();
    for (const auto& s : docsets_) smallest = std::min(smallest, s->doc());
    cursor_ = 0;
    offset_ = smallest;
    doc_ = smallest;
    // Below TERMINATED + 4,096, so no overflow in u32.
    const uint32_t end = smallest + kUnionWindowLen;
    for (size_t i = 0; i < docsets_.size();) {
      Sub& s = *docsets_[i];
      bool removed = false;
      for (DocId d = s.doc(); d < end;) {
        const uint32_t position = d - smallest;
        words_[position / 64] |= uint64_t{1} << (position % 64);
        if constexpr (kScore && Combiner::kScores) accumulators_[position].update(s);
        d = s.advance();
        if (d == TERMINATED) {
          remove(i);
          removed = true;
          break;
        }
      }
      if (!removed) ++i;
    }
    return true;
  }

  std::vector<std::unique_ptr<Sub>> docsets_;
  std::unique_ptr<uint64_t[]> words_;
  std::unique_ptr<Combiner[]> accumulators_;
  size_t cursor_ = kWords;
  DocId offset_ = 0;
  DocId doc_ = 0;
  float score_ = 0.0f;
  std::optional<EngineError> error_;
};

// A boxed union over `scorers` with the combiner of `kind`.
template <class Sub>
std::unique_ptr<Scorer> make_buffered_union(std::vector<std::unique_ptr<Sub>> scorers, CombinerKind kind) {
  return with_combiner(kind, [&]<class C>(C) -> std::unique_ptr<Scorer> {
    return std::make_unique<BufferedUnion<Sub, C>>(std::move(scorers));
  });
}

}  // namespace sorvane
