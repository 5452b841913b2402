/*
 * Opens everything a phrase-prefix match needs in one segment and joins it into a scorer. Phrase
 * postings are opened first, so a missing word ends the work before the dictionary is scanned for
 * expansions. Position shifts are then computed so that a phrase occurrence and the expansion
 * following it land on the same number. scorer and explain both go through phrase_prefix_scorer
 * and differ in the boost they pass and in how they wrap the result.
 */
#include "sorvane/query/phrase_prefix_weight.h"

#include <algorithm>

#include "sorvane-common/as_bytes.h"
#include "sorvane/query/empty_scorer.h"
#include "sorvane/query/phrase_weight.h"
#include "sorvane/query/prefix_end.h"

namespace sorvane {

EngineResult<std::unique_ptr<PhrasePrefixScorer>> PhrasePrefixWeight::phrase_prefix_scorer(const SegmentReader& reader,
                                                                                           float boost) const {
  std::optional<Bm25Weight> similarity;
  if (similarity_) similarity = similarity_->boost_by(boost);
  // front() needs at least one phrase term; PhrasePrefixQuery builds a RangeWeight when there is
  // none.
  SORVANE_ASSIGN_OR_RETURN(auto fieldnorms,
                           phrase_fieldnorms(reader, phrase_terms_.front().second.field(), similarity_.has_value()));

  std::vector<std::pair<size_t, SegmentPostings>> postings;
  postings.reserve(phrase_terms_.size());
  for (const auto& [offset, term] : phrase_terms_) {
    SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(term.field()));
    SORVANE_ASSIGN_OR_RETURN(
        auto opened, inverted->read_postings(as_bytes(term.value_bytes()), RecordOption::WithFreqsAndPositions));
    // The phrase needs each of its words, so one that the segment lacks rules out a match here.
    if (!opened) return std::unique_ptr<PhrasePrefixScorer>();
    postings.emplace_back(offset, std::move(*opened));
  }

  // The first max_expansions terms that begin with the prefix.
  const size_t prefix_offset = prefix_.first;
  SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(prefix_.second.field()));
  const std::string_view value = prefix_.second.value_bytes();
  TermStreamerBuilder range = inverted->terms().range();
  range.ge(as_bytes(value));
  const std::optional<std::string> end = prefix_end(value);
  if (end) range.lt(as_bytes(*end));
  TermStreamer stream = range.into_stream();
  std::vector<SegmentPostings> expansions;
  // The size is tested before the stream moves, so no term past the limit is read; a limit of 0
  // leaves the list empty.
  while (expansions.size() < max_expansions_ && stream.advance()) {
    SORVANE_ASSIGN_OR_RETURN(
        auto opened, inverted->read_postings_from_term_info(stream.value(), RecordOption::WithFreqsAndPositions));
    expansions.push_back(std::move(opened));
  }
  // The loop also ends on a damaged node, so this comes before the empty check; otherwise damage
  // could pass for a segment without matches.
  if (stream.corrupted()) {
    return err(
        EngineError::data_corruption(DataCorruption::comment_only("the term dictionary ended on a damaged node")));
  }
  // Without an expansion nothing can follow the phrase here.
  if (expansions.empty()) return std::unique_ptr<PhrasePrefixScorer>();

  size_t largest = 0;
  for (const auto& p : postings) largest = std::max(largest, p.first);
  // Offsets 0 and 1 with the prefix at 2 give max(2, 1) - 2 = 0. The shift is above 0 only if a
  // phrase term has a larger offset than the prefix.
  const auto expansion_shift = static_cast<uint32_t>(std::max(prefix_offset, largest) - prefix_offset);
  if (postings.size() == 1) {
    // For "york ci" this is 1 - 0 = 1, which moves each "york" position onto the word after it.
    // The prefix's offset must not be below the term's.
    const auto shift = static_cast<uint32_t>(prefix_offset - postings[0].first);
    return std::make_unique<PhrasePrefixScorer>(std::move(postings[0].second), shift, std::move(expansions),
                                                expansion_shift, std::move(fieldnorms));
  }
  // The last argument puts occurrence ends one past the final phrase word: "new" at 0 and "york"
  // at 1 end at 2, where the expansion must stand. fieldnorms is not moved here because the next
  // statement still needs it.
  auto phrase = std::make_unique<PhraseScorer>(std::move(postings), std::move(similarity), fieldnorms, 0, 1);
  return std::make_unique<PhrasePrefixScorer>(std::move(phrase), std::move(expansions), expansion_shift,
                                              std::move(fieldnorms));
}

EngineResult<std::unique_ptr<Scorer>> PhrasePrefixWeight::scorer(const SegmentReader& reader, float boost) const {
  return scorer_or_empty(phrase_prefix_scorer(reader, boost));
}

EngineResult<Explanation> PhrasePrefixWeight::explain(const SegmentReader& reader, DocId doc) const {
  return explain_phrase_match(phrase_prefix_scorer(reader, 1.0f), doc, "Phrase Prefix Scorer", similarity_);
}

}  // namespace sorvane
