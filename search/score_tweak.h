#pragma once
// The ranked collection of the item search: every raw score of the item
// query passes through a per-document tweak that reads only fast columns of
// the hit (kind, usage, name length, learned query, exact name,
// modification time), and the tweaked score alone decides the order. Each
// segment keeps its best n in a buffer of 2n with a rising threshold; the
// segments' lists merge by score, then segment, then document.
//
// Two tweaks: tweak_item_score for the normal and the content search,
// tweak_file_prefix_score for the file-prefix search; their columns and the
// tweakers the collector takes are in score_tweakers.h. A segment whose
// columns cannot be opened passes its raw scores through unchanged.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane/sorvane_fwd.h"

namespace search {

// Made once per search and shared read-only by the segments.
struct ItemScoreState {
  std::string query;         // exactly as typed
  uint64_t now = 0;          // Unix seconds; 0 before the epoch
  bool single_char = false;  // the lowered query is one byte (the content search: always)
};

// The state with the system clock's current second.
ItemScoreState new_item_score_state(std::string_view query, bool single_char);

// How a kind weighs in the tweak.
enum class KindClass : uint8_t { Item, MenuItem, Folder, File };
struct KindFactors {
  float factor = 1.0f;         // f: multiplies the usage term
  float usage_weight = 10.0f;  // w
  KindClass kind_class = KindClass::Item;
};
// The factors of a kind text (byte comparison); none: any other kind.
KindFactors kind_factors(std::optional<std::string_view> kind);

// The dictionary terms of a string column that begin with a text: their
// ordinals are consecutive (the dictionary is sorted), from `first` on;
// `lengths` holds each one's byte length.
struct PrefixTerms {
  uint64_t first = 0;
  std::vector<uint32_t> lengths;
  bool contains(uint64_t ordinal) const { return ordinal >= first && ordinal - first < lengths.size(); }
};

// The fast columns of one segment that the tweaks read (score_tweakers.h).
struct TweakColumns;

// The segment's columns: opened on the reader's first search, then taken
// from the reader.
std::shared_ptr<const TweakColumns> tweak_columns(const sorvane::SegmentReader& reader);

// The per-segment scorer of the normal search: the state's copies and the
// segment's columns. Required: kind, usage, name_length; the others only
// switch their bonus off when missing. The text columns are compared by
// term ordinal: the terms the typed query can match are looked up once per
// segment, when the first document that needs them is scored, so no
// document's text is read.
struct ItemSegmentScorer {
  std::string typed;
  std::string typed_lower;  // trimmed, then lower-cased
  uint64_t now = 0;
  bool single_char = false;
  std::shared_ptr<const TweakColumns> columns;  // with kind, usage and name_length
  // The "query" terms that begin with the typed query.
  mutable std::optional<PrefixTerms> learned_terms;
  // The "name_exact" ordinal of the trimmed, lowered query (none when it is
  // no term).
  mutable std::optional<std::optional<uint64_t>> name_exact_ordinal;
};

struct FilePrefixScorer {
  std::shared_ptr<const TweakColumns> columns;  // with kind and usage
};

// The scorer of one segment, or none for the pass-through (raw scores kept):
// "kind" not a fast string column prints "[m_search]: kind + fast not
// available" on `err`; "usage" or "name_length" missing passes silently.
std::optional<ItemSegmentScorer> item_score_state(const sorvane::SegmentReader& reader, const ItemScoreState& state);
// The file-prefix scorer: "kind" or "usage" missing prints its line.
std::optional<FilePrefixScorer> file_prefix_score_state(const sorvane::SegmentReader& reader);

float tweak_item_score(const ItemSegmentScorer& scorer, sorvane::DocId doc, float raw);
float tweak_file_prefix_score(const FilePrefixScorer& scorer, sorvane::DocId doc, float raw);

using RankedHits = std::vector<sorvane::ScoredHit>;

// The best `limit` hits of `query` by tweaked score (40 for the item
// search, 50 for the content search), best first.
sorvane::EngineResult<RankedHits> search_with_tweak(const sorvane::Searcher& searcher, const sorvane::Query& query,
                                                    ItemScoreState state, size_t limit);
sorvane::EngineResult<RankedHits> search_file_prefix(const sorvane::Searcher& searcher, const sorvane::Query& query,
                                                     size_t limit);

inline constexpr size_t kItemSearchLimit = 40;
inline constexpr size_t kContentSearchLimit = 50;

}  // namespace search
