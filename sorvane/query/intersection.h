#pragma once
// Intersection: the conjunction of two or more doc sets, the documents all
// of them hold, scored by summing the members' scores.
//
// Members are ordered by size hint (intersect_clause_scorers does it): the
// sparsest, `left`, drives every advance; `right` and the `others` only
// ever seek, each to the doc the previous member reached, so denser
// postings skip whole blocks. doc and size_hint are left's.
//
//   score = (left + right) + s, s = 0.0 + each other's score in list order.
//
// Lead is the type of left and right: Scorer in the general form, the
// final TermScorer in the form the common two-term conjunction runs in
// (called without the operation table). Any cursor type with doc, advance,
// seek(target) and size_hint serves (for instance postings cursors); the
// members then score 0.
//
// The members handed to the constructor must already stand on one common
// doc (align_on_common_doc below); the intersection stands on it.

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "sorvane/query/scorer.h"

namespace sorvane {

// Seeks every member in turn to the largest current doc, restarting from
// the first whenever one lands beyond it, until one full pass agrees.
// Returns the common doc (TERMINATED when the members share none).
template <class Cursor>
DocId align_on_common_doc(std::span<Cursor* const> members) {
  DocId candidate = 0;
  for (Cursor* m : members) candidate = std::max(candidate, m->doc());
  for (size_t i = 0; i < members.size();) {
    const DocId d = members[i]->seek(candidate);
    if (d > candidate) {
      candidate = d;
      i = 0;
    } else {
      ++i;
    }
  }
  return candidate;
}

template <class Lead, class Other = Scorer>
class Intersection final : public Scorer {
 public:
  Intersection(std::unique_ptr<Lead> left, std::unique_ptr<Lead> right, std::vector<std::unique_ptr<Other>> others)
      : left_(std::move(left)), right_(std::move(right)), others_(std::move(others)) {}

  DocId advance() override {
    DocId candidate = left_->advance();
    while (true) {
      DocId r;
      do {
        r = right_->seek(candidate);
        candidate = left_->seek(r);
      } while (candidate != r);
      bool agreed = true;
      for (auto& other : others_) {
        const DocId d = other->seek(r);
        if (d > r) {
          candidate = left_->seek(d);
          agreed = false;
          break;
        }
      }
      // TERMINATED is the largest doc: once a member runs out every seek
      // gives it, and the members agree on it.
      if (agreed) return r;
    }
  }

  // A target at or below the current doc leaves the intersection in place.
  DocId seek(DocId target) override {
    left_->seek(target);
    DocId candidate = std::max(left_->doc(), right_->doc());
    for (const auto& other : others_) candidate = std::max(candidate, other->doc());
    while (true) {
      DocId d = left_->seek(candidate);
      if (d > candidate) {
        candidate = d;
        continue;
      }
      d = right_->seek(candidate);
      if (d > candidate) {
        candidate = d;
        continue;
      }
      bool agreed = true;
      for (auto& other : others_) {
        d = other->seek(candidate);
        if (d > candidate) {
          candidate = d;
          agreed = false;
          break;
        }
      }
      if (agreed) return candidate;
    }
  }

  DocId doc() const override { return left_->doc(); }
  uint32_t size_hint() const override { return left_->size_hint(); }

  float score() override {
    if constexpr (requires(Lead & l, Other & o) {
                    l.score();
                    o.score();
                  }) {
      float others = 0.0f;
      for (auto& other : others_) others += other->score();
      return (left_->score() + right_->score()) + others;
    } else {
      return 0.0f;
    }
  }

  std::optional<EngineError> error() const override {
    if (auto e = cursor_error(*left_)) return e;
    if (auto e = cursor_error(*right_)) return e;
    for (const auto& other : others_) {
      if (auto e = cursor_error(*other)) return e;
    }
    return std::nullopt;
  }

  Lead& left() { return *left_; }
  Lead& right() { return *right_; }
  std::span<std::unique_ptr<Other>> others() { return others_; }

 private:
  std::unique_ptr<Lead> left_;
  std::unique_ptr<Lead> right_;
  std::vector<std::unique_ptr<Other>> others_;
};

// The conjunction of `scorers`: none gives an EmptyScorer, one is returned
// as it is. Otherwise they are ordered by size hint (stable), aligned on
// their first common doc (an EmptyScorer when there is none) and put into
// an intersection, in its term form when the two sparsest are term scorers.
std::unique_ptr<Scorer> intersect_clause_scorers(std::vector<std::unique_ptr<Scorer>> scorers);

}  // namespace sorvane
