#pragma once
// Test fixture for weights and scorers: segments of the reader test schema
// (title: tokens with positions and norms; tag: tokens, doc ids only) and
// the hits of a weight's scorer.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sorvane/query/weight.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/reader/searcher.h"
#include "sorvane/testing/reader_test_support.h"
#include "sorvane/testing/test_support.h"

namespace sorvane::testing_support {

// A document whose title holds the space-separated tokens of `text`.
inline TestDoc title_doc(const std::string& text, std::vector<std::string> tags = {}) {
  TestDoc doc{{}, std::nullopt, std::move(tags)};
  std::istringstream words(text);
  for (std::string w; words >> w;) doc.title.push_back(w);
  return doc;
}

// The terms of the space-separated tokens of `text` in `field`.
inline std::vector<Term> words(const std::string& text, Field field = kTitle) {
  std::vector<Term> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(Term::from_field_text(field, w));
  return out;
}

inline TestDoc tag_doc(std::vector<std::string> tags) { return TestDoc{{}, std::nullopt, std::move(tags)}; }

// The docs and scores of the weight's scorer for the segment.
inline std::vector<Hit> scorer_hits(const Weight& weight, const SegmentReader& reader, float boost = 1.0f) {
  auto s = weight.scorer(reader, boost);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
  std::vector<Hit> out;
  if (!s.ok()) return out;
  for (DocId d = (*s)->doc(); d != TERMINATED; d = (*s)->advance()) out.push_back({d, (*s)->score()});
  return out;
}

inline std::vector<DocId> scorer_docs(const Weight& weight, const SegmentReader& reader) {
  std::vector<DocId> out;
  for (const Hit& h : scorer_hits(weight, reader)) out.push_back(h.doc);
  return out;
}

class SegmentQueryTest : public ReaderIndexTest {
 protected:
  // Commits one more segment of `docs` and returns its reader.
  const SegmentReader& commit_segment(const std::vector<TestDoc>& docs, std::vector<uint32_t> deleted = {}) {
    add_segment(docs, SegmentOptions{.deleted = std::move(deleted)});
    auto reader = IndexReader::open(index());
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().display());
    searcher_ = reader->searcher();
    return searcher_->segment_reader(static_cast<uint32_t>(searcher_->segment_readers().size() - 1));
  }
  const Searcher& searcher() const { return *searcher_; }

  std::shared_ptr<const Searcher> searcher_;
};

}  // namespace sorvane::testing_support
