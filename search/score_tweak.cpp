/*
 * Replaces the raw match score of a document by one that also weighs its kind, usage, name length,
 * learned query and, for files and folders, exact name and age. For each segment a tweaker asks
 * for a scorer, which holds the shared TweakColumns of that segment, and the scorer's function is
 * then run for each hit. Texts are resolved to dictionary ordinals, so scoring a document compares
 * numbers instead of strings. A segment without the columns a scorer needs keeps its raw scores.
 */
#include "search/score_tweakers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "items/items.h"
#include "search/query_words.h"

namespace search {
namespace {

constexpr const char* kKindMissingLine = "[m_search]: kind + fast not available";
constexpr const char* kUsageMissingLine = "[m_search]: usage + fast not available";

// The terms of `column` that begin with `prefix` (none for an empty
// prefix). A dictionary that cannot be read gives none.
PrefixTerms prefix_terms(const sorvane::columnar::StrColumn& column, std::string_view prefix) {
  PrefixTerms terms;
  if (prefix.empty()) return terms;
  const auto* bytes = reinterpret_cast<const uint8_t*>(prefix.data());
  // The range begins at the prefix and has no upper end. Terms come in byte order, so those with
  // the prefix lie together and the loop can stop at the first one without it.
  auto stream = column.dictionary->stream_range(sorvane::FstBound::included({bytes, prefix.size()}),
                                                sorvane::FstBound::unbounded());
  if (!stream) return terms;
  for (;;) {
    auto more = stream->advance();
    if (!more || !*more) break;
    const auto key = stream->key();
    if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin())) break;
    // Ordinals follow the term order without gaps, so the first one and the lengths describe the
    // whole run. For the prefix "cat" and the terms cat, cats and dog, the lengths are 3 and 4,
    // and the term with ordinal o has lengths[o - first].
    if (terms.lengths.empty()) terms.first = stream->term_ord();
    terms.lengths.push_back(static_cast<uint32_t>(key.size()));
  }
  return terms;
}

std::optional<sorvane::columnar::StrColumn> open_str(const sorvane::SegmentReader& reader, std::string_view field) {
  auto column = sorvane::fast_field_typed_column(reader.fast_fields(), field);
  // A failed read and a column that does not exist both end as none; callers cannot tell them
  // apart.
  if (!column || !*column) return std::nullopt;
  return std::move(**column);
}

std::optional<sorvane::columnar::Column<int64_t>> open_i64(const sorvane::SegmentReader& reader,
                                                           std::string_view field) {
  auto column = sorvane::open_fast_field_u64_column(reader.fast_fields(), field);
  if (!column) return std::nullopt;
  return std::move(*column);
}

// Reads each term of the dictionary once, in ordinal order.
template <class T, class F>
std::vector<T> by_ordinal(const sorvane::columnar::StrColumn& column, F&& of_text) {
  std::vector<T> out;
  const uint64_t count = column.num_terms();
  out.reserve(count);
  std::string text;
  for (uint64_t ordinal = 0; ordinal < count; ++ordinal) {
    text.clear();
    auto read = column.ord_to_str(ordinal, text);
    // An unreadable term is handed on as nullopt, not skipped: the place in the result must stay
    // equal to the ordinal.
    out.push_back(read && *read ? of_text(std::optional<std::string_view>(text)) : of_text(std::nullopt));
  }
  return out;
}

// Leaves scores as they are, for a segment that has no scorer.
class PassThrough final : public sorvane::SegmentScoreTweak {
 public:
  float score(sorvane::DocId, float raw) override { return raw; }
};

// Ties a scoring function to the scorer it reads, with the function fixed at compile time. The
// item function fills in lookups on its scorer while scoring, const reference or not, so one
// instance must not score on two threads at once.
template <class Scorer, float (*Fn)(const Scorer&, sorvane::DocId, float)>
class Tweak final : public sorvane::SegmentScoreTweak {
 public:
  explicit Tweak(Scorer scorer) : scorer_(std::move(scorer)) {}
  float score(sorvane::DocId doc, float raw) override { return Fn(scorer_, doc, raw); }

 private:
  Scorer scorer_;
};

}  // namespace

ItemScoreState new_item_score_state(std::string_view query, bool single_char) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0, as a negative count would wrap to a huge unsigned one.
  return ItemScoreState{std::string(query), seconds > 0 ? static_cast<uint64_t>(seconds) : 0, single_char};
}

KindFactors kind_factors(std::optional<std::string_view> kind) {
  struct Row {
    std::string_view kind;
    KindFactors factors;
  };
  static constexpr Row kRows[] = {
      {"Application", {1.8f, 10.0f, KindClass::Item}},   {"Shortcut", {1.65f, 10.0f, KindClass::Item}},
      {"Realm", {1.65f, 10.0f, KindClass::Item}},        {"Command", {1.55f, 10.0f, KindClass::Item}},
      {"Vantrel", {1.5f, 10.0f, KindClass::Item}},       {"Email", {1.45f, 10.0f, KindClass::Item}},
      {"Contact", {1.45f, 10.0f, KindClass::Item}},      {"Bookmark", {1.45f, 10.0f, KindClass::Item}},
      {"Superlink", {1.45f, 10.0f, KindClass::Item}},    {"Settings", {1.2f, 10.0f, KindClass::Item}},
      {"Menu Item", {0.7f, 0.33f, KindClass::MenuItem}}, {"dir", {1.15f, 10.0f, KindClass::Folder}},
      {"File", {1.0f, 1.0f, KindClass::File}},
  };
  if (kind) {
    for (const Row& row : kRows) {
      if (row.kind == *kind) return row.factors;
    }
  }
  return KindFactors{};
}

std::shared_ptr<const TweakColumns> tweak_columns(const sorvane::SegmentReader& reader) {
  return reader.derived<TweakColumns>("search.tweak_columns", [&reader] {
    auto columns = std::make_shared<TweakColumns>();
    auto kind = open_str(reader, "kind");
    // Nothing else is opened without the kind column, so callers must check has_kind before they
    // use the rest.
    if (!kind) return std::shared_ptr<const TweakColumns>(std::move(columns));
    columns->has_kind = true;
    // Factors are worked out once for each distinct kind; a document then needs only its ordinal
    // as an index.
    columns->kind_by_ordinal = by_ordinal<KindFactors>(*kind, kind_factors);
    columns->folder_by_ordinal =
        by_ordinal<bool>(*kind, [](std::optional<std::string_view> text) { return text == std::string_view("dir"); });
    columns->kind = kind->term_ord_column;
    columns->usage = open_i64(reader, "usage");
    columns->name_length = open_i64(reader, "name_length");
    columns->last_modified = open_i64(reader, "last_modified");
    columns->learned_query = open_str(reader, "query");
    columns->name_exact = open_str(reader, "name_exact");
    return std::shared_ptr<const TweakColumns>(std::move(columns));
  });
}

std::optional<ItemSegmentScorer> item_score_state(const sorvane::SegmentReader& reader, const ItemScoreState& state) {
  auto columns = tweak_columns(reader);
  if (!columns->has_kind) {
    std::cerr << kKindMissingLine << std::endl;
    return std::nullopt;
  }
  // Both columns are dereferenced unchecked while scoring, so a segment without either must not
  // get a scorer.
  if (!columns->usage || !columns->name_length) return std::nullopt;
  ItemSegmentScorer scorer;
  // The learned query is compared with the text exactly as typed, the exact file name with the
  // trimmed, lowered form.
  scorer.typed = state.query;
  scorer.typed_lower = lower_case(items::trim_whitespace(state.query));
  scorer.now = state.now;
  scorer.single_char = state.single_char;
  scorer.columns = std::move(columns);
  return scorer;
}

std::optional<FilePrefixScorer> file_prefix_score_state(const sorvane::SegmentReader& reader) {
  auto columns = tweak_columns(reader);
  if (!columns->has_kind) {
    std::cerr << kKindMissingLine << std::endl;
    return std::nullopt;
  }
  // Unlike the item scorer, this one never reads name_length and does not ask for it.
  if (!columns->usage) {
    std::cerr << kUsageMissingLine << std::endl;
    return std::nullopt;
  }
  return FilePrefixScorer{std::move(columns)};
}

float tweak_item_score(const ItemSegmentScorer& scorer, sorvane::DocId doc, float x) {
  const TweakColumns& columns = *scorer.columns;
  // Learned query: the query that last launched this item.
  bool exact = false;
  float ratio = 0.0f;
  // Only terms that begin with the typed query can match; one of its own
  // length is the query itself. (An empty query matches nothing: the
  // learned value must not be empty.)
  if (columns.learned_query) {
    const auto ordinal = columns.learned_query->term_ord_column.first(doc);
    // Looked up at the first document that has a learned query, then kept for the rest of the
    // segment.
    if (ordinal && !scorer.learned_terms) scorer.learned_terms = prefix_terms(*columns.learned_query, scorer.typed);
    if (ordinal && scorer.learned_terms->contains(*ordinal)) {
      // contains() has to come first: the subtraction is unsigned and would wrap for an ordinal
      // before the run.
      const uint32_t length = scorer.learned_terms->lengths[*ordinal - scorer.learned_terms->first];
      if (length == scorer.typed.size()) {
        exact = true;
      } else {
        // The share of the learned query typed so far, in bytes: "sa" against "safari" is 2 / 6,
        // about 0.33.
        ratio = static_cast<float>(scorer.typed.size()) / static_cast<float>(length);
      }
    }
  }

  KindFactors kind;
  if (const auto ordinal = columns.kind.first(doc); ordinal && *ordinal < columns.kind_by_ordinal.size()) {
    kind = columns.kind_by_ordinal[*ordinal];
  }
  const int64_t usage = columns.usage->first(doc).value_or(0);
  const float u = static_cast<float>(usage);

  // Short names score higher: 100 / 5 = 20 for a length of 5. Folders, single-character queries
  // and documents without a positive length stay at 1.
  float l = 1.0f;
  if (!scorer.single_char && kind.kind_class != KindClass::Folder) {
    const int64_t m = columns.name_length->first(doc).value_or(0);
    if (m >= 1) l = 100.0f / static_cast<float>(m);
  }
  // fmax keeps 1 when the logarithm is not a number.
  const float s = std::fmax(std::log(x), 1.0f);

  float t = 0.0f;
  // An exact match is worth 100000 even at no usage. A partial one stays below 12000 + 4000 +
  // 20000 = 36000, as usage counts up to 8 there. With a ratio of 1/3 and two uses it gets 4000 +
  // 4000 + 1667, about 9667.
  if (exact) {
    t = u * 50000.0f + 100000.0f;
  } else if (ratio > 0.0f) {
    t = ratio * 12000.0f + 4000.0f + ratio * (std::min(u, 8.0f) * 2500.0f);
  }

  if (kind.kind_class == KindClass::Item || kind.kind_class == KindClass::MenuItem) {
    float b = 0.0f;
    if (kind.kind_class == KindClass::MenuItem) {
      b = x > 15.0f ? 2000.0f : x > 2.0f ? 500.0f : 0.0f;
    } else {
      // The steps are strict: a raw score of exactly 15 gets 8000, not 20000.
      b = x > 15.0f ? 20000.0f : x > 2.0f ? 8000.0f : 0.0f;
    }
    const float c = x > 10000.0f && !exact ? 500.0f : 0.0f;
    // An Application with raw score 20, two uses, a name of length 5 and no learned query gets 3.0
    // + 36 + 20 + 20000, about 20059. The brackets fix the order of the float additions;
    // regrouping them can change the last bits and with them the order of close hits.
    return (c + (((s + kind.factor * (kind.usage_weight * u)) + l) + t)) + b;
  }

  float v = 0.0f;
  // Begins at about 2000 just above 15, passes 3500 at 22.5 and stays at 5000 from 30 on.
  if (x > 15.0f) v = (std::min((x - 15.0f) / 15.0f, 1.0f) * 0.6f + 0.4f) * 5000.0f;
  float e = 0.0f;
  if (columns.name_exact) {
    // Two optionals in one: the outer tells whether the lookup was made, the inner whether the
    // term exists. A name that is not in the dictionary is therefore looked up once, not for each
    // document.
    if (!scorer.name_exact_ordinal) {
      // The first term that begins with the text is the text itself when it
      // is a term at all.
      const PrefixTerms terms = prefix_terms(*columns.name_exact, scorer.typed_lower);
      scorer.name_exact_ordinal = !terms.lengths.empty() && terms.lengths.front() == scorer.typed_lower.size()
                                      ? std::optional<uint64_t>(terms.first)
                                      : std::nullopt;
    }
    // The first test is needed: a document without the field also gives an empty optional, which
    // would equal an empty ordinal.
    if (*scorer.name_exact_ordinal && columns.name_exact->term_ord_column.first(doc) == *scorer.name_exact_ordinal) {
      e = 7500.0f;
    }
  }
  const float h = usage > 24 && x > 2.0f ? 17000.0f : 0.0f;
  float a = 0.0f;
  if (columns.last_modified) {
    const int64_t modified = columns.last_modified->first(doc).value_or(0);
    if (modified > 0) {
      const int64_t age = static_cast<int64_t>(scorer.now) - modified;
      // Ages are in seconds, with steps at a quarter of an hour, an hour, a day, a week and 30
      // days. A change dated after `now` has a negative age and counts as the newest.
      a = age < 900       ? 1000.0f
          : age < 3600    ? 800.0f
          : age < 86400   ? 500.0f
          : age < 604800  ? 250.0f
          : age < 2592000 ? 100.0f
                          : 0.0f;
    }
  }
  // Here the name length counts for a quarter of what it does for items.
  return ((((((kind.factor * u * 8.0f) + (s + l * 0.25f)) + t) + v) + e) + h) + a;
}

float tweak_file_prefix_score(const FilePrefixScorer& scorer, sorvane::DocId doc, float x) {
  const TweakColumns& columns = *scorer.columns;
  bool folder = false;
  if (const auto ordinal = columns.kind.first(doc); ordinal && *ordinal < columns.folder_by_ordinal.size()) {
    folder = columns.folder_by_ordinal[*ordinal];
  }
  const float e = folder ? 3.5f : 1.0f;
  const float g = folder ? 1.5f : 1.1f;
  const float u = static_cast<float>(columns.usage->first(doc).value_or(0));
  // One use adds 1.5 * 3.5 * 50 = 262.5 for a folder and 1.1 * 50 = 55 for anything else; without
  // usage the raw score stays as it is.
  return x + ((g * (e * u)) * 50.0f);
}

sorvane::EngineResult<std::unique_ptr<sorvane::SegmentScoreTweak>> ItemScoreTweaker::segment_tweak(
    const sorvane::SegmentReader& reader) const {
  auto scorer = item_score_state(reader, state_);
  // A segment without the columns is no error: its hits stay in the result and compete with their
  // raw scores.
  if (!scorer) return std::unique_ptr<sorvane::SegmentScoreTweak>(std::make_unique<PassThrough>());
  return std::unique_ptr<sorvane::SegmentScoreTweak>(
      std::make_unique<Tweak<ItemSegmentScorer, tweak_item_score>>(std::move(*scorer)));
}

sorvane::EngineResult<std::unique_ptr<sorvane::SegmentScoreTweak>> FilePrefixScoreTweaker::segment_tweak(
    const sorvane::SegmentReader& reader) const {
  auto scorer = file_prefix_score_state(reader);
  if (!scorer) return std::unique_ptr<sorvane::SegmentScoreTweak>(std::make_unique<PassThrough>());
  return std::unique_ptr<sorvane::SegmentScoreTweak>(
      std::make_unique<Tweak<FilePrefixScorer, tweak_file_prefix_score>>(std::move(*scorer)));
}

sorvane::EngineResult<RankedHits> search_with_tweak(const sorvane::Searcher& searcher, const sorvane::Query& query,
                                                    ItemScoreState state, size_t limit) {
  const sorvane::TweakedTopScoreCollector collector(std::make_shared<ItemScoreTweaker>(std::move(state)), limit, 0);
  return sorvane::search(searcher, query, collector);
}

// Needs no ItemScoreState, because this score uses neither the typed text nor the clock.
sorvane::EngineResult<RankedHits> search_file_prefix(const sorvane::Searcher& searcher, const sorvane::Query& query,
                                                     size_t limit) {
  const sorvane::TweakedTopScoreCollector collector(std::make_shared<FilePrefixScoreTweaker>(), limit, 0);
  return sorvane::search(searcher, query, collector);
}

}  // namespace search
