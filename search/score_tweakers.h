#pragma once
// The engine side of the item score tweak (score_tweak.h): the fast columns
// a segment's tweak reads and the tweakers the ranked collection takes.
// Apart from score_tweak.h because they hold the engine's columns by value
// and derive from its tweaker, so their readers need the engine's headers.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "search/score_tweak.h"
#include "sorvane/sorvane.h"

namespace search {

// The fast columns of one segment that the tweaks read, opened once per
// segment reader (kept by the reader, shared by every search over it).
// Only "kind" is required for an entry; the scorers in score_tweak.h say what else
// each needs.
struct TweakColumns {
  bool has_kind = false;                     // "kind" is a fast string column
  std::vector<KindFactors> kind_by_ordinal;  // the kind dictionary, read once
  std::vector<bool> folder_by_ordinal;       // kind "dir", by term ordinal
  sorvane::columnar::Column<uint64_t> kind;  // term ordinals
  std::optional<sorvane::columnar::Column<int64_t>> usage;
  std::optional<sorvane::columnar::Column<int64_t>> name_length;
  std::optional<sorvane::columnar::Column<int64_t>> last_modified;
  std::optional<sorvane::columnar::StrColumn> learned_query;  // "query"
  std::optional<sorvane::columnar::StrColumn> name_exact;
};

// The tweakers the collector takes.
class ItemScoreTweaker final : public sorvane::ScoreTweaker {
 public:
  explicit ItemScoreTweaker(ItemScoreState state) : state_(std::move(state)) {}
  sorvane::EngineResult<std::unique_ptr<sorvane::SegmentScoreTweak>> segment_tweak(
      const sorvane::SegmentReader& reader) const override;

 private:
  ItemScoreState state_;
};

class FilePrefixScoreTweaker final : public sorvane::ScoreTweaker {
 public:
  sorvane::EngineResult<std::unique_ptr<sorvane::SegmentScoreTweak>> segment_tweak(
      const sorvane::SegmentReader& reader) const override;
};

}  // namespace search
