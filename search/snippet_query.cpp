/*
 * Builds search patterns and phrase groups from a query, finds the byte of a text where its
 * snippet should begin, and cuts the snippet out. build_snippet_query compiles the patterns into a
 * matcher; find_snippet_start runs it over a text and compares the analysed words at each match
 * with the groups; cut_snippet turns the offset into one line of text. Query and text must go
 * through the same kind of analyzer, because their stems are compared. Offsets are in bytes.
 */
#include "search/snippet_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

#include "files/files.h"
#include "search/query_words.h"
#include "search/synonym_table.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

Words tokens_of(sorvane::Analyzer& analyzer, std::string_view text) {
  Words out;
  auto& stream = analyzer.token_stream(text);
  while (stream.advance()) out.push_back(stream.token().text);
  return out;
}

// A term and its synonyms.
Words position_of(std::string term) {
  Words position{std::move(term)};
  if (const Words* synonyms = synonyms_of(synonym_table(), position.front())) {
    for (const auto& s : *synonyms) {
      if (std::find(position.begin(), position.end(), s) == position.end()) position.push_back(s);
    }
  }
  return position;
}

// The code point that ends at `end`, or none at the start of the text.
std::optional<char32_t> code_point_before(std::string_view text, std::size_t end) {
  if (end == 0) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(end);
  UChar32 c = 0;
  U8_PREV(bytes, 0, i, c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Skips UTF-8 continuation bytes (10xxxxxx) forwards, so an offset inside a character moves to the
// next one: in "é", bytes C3 A9, offset 1 becomes 2.
std::size_t next_boundary(std::string_view text, std::size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Words here end only at white space, so punctuation stays attached: " New-York pizza" gives
// "new-york". Text that is all blank gives an empty string, which PatternSet::add drops.
std::string first_word(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0, begin = -1;
  while (i < length) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool blank = c >= 0 && u_isUWhiteSpace(c);
    if (!blank && begin < 0) begin = at;
    if (blank && begin >= 0) return lower_case(text.substr(begin, at - begin));
  }
  return begin < 0 ? std::string() : lower_case(text.substr(begin));
}

// The patterns in the order they are added, each once.
class PatternSet {
 public:
  // A pattern's place in list_ later serves as its number in multi_word and in the matcher's
  // results, so entries are appended and never reordered.
  void add(std::string pattern) {
    if (!pattern.empty() && seen_.insert(pattern).second) list_.push_back(std::move(pattern));
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> list_;
};

bool member(const Words& position, std::string_view token) {
  return std::find(position.begin(), position.end(), token) != position.end();
}

bool begins_with_member(const Words& position, std::string_view token) {
  // An empty member would be a prefix of any token, hence the test. The token is the longer side:
  // a typed "yor" accepts "york".
  return std::any_of(position.begin(), position.end(),
                     [token](const std::string& m) { return !m.empty() && token.starts_with(m); });
}

// The analysed tokens of one window, taken from the stream only as far as
// a group needs them: most candidates fail at their second token.
class WindowTokens {
 public:
  WindowTokens(sorvane::Analyzer& analyzer, std::string_view window) : stream_(analyzer.token_stream(window)) {}
  // Reads the stream up to token k and returns it, or null when the window has fewer tokens. The
  // pointer goes into tokens_, so a later call that reads further may invalidate it.
  const std::string* at(std::size_t k) {
    while (tokens_.size() <= k && !ended_) {
      if (stream_.advance()) {
        tokens_.push_back(stream_.token().text);
      } else {
        ended_ = true;
      }
    }
    return k < tokens_.size() ? &tokens_[k] : nullptr;
  }

 private:
  sorvane::TokenStream& stream_;
  Words tokens_;
  bool ended_ = false;
};

// Whether the window's tokens follow the group's positions from `first` to
// the last.
bool follows(const PhraseGroup& group, std::size_t first, WindowTokens& tokens, bool last_word_open) {
  for (std::size_t k = first, t = 0; k < group.positions.size(); ++k, ++t) {
    const std::string* token = tokens.at(t);
    if (!token) return false;
    const Words& position = group.positions[k];
    const bool last = k + 1 == group.positions.size();
    if (!member(position, *token) && !(last && last_word_open && begins_with_member(position, *token))) return false;
  }
  return true;
}

}  // namespace

std::optional<SnippetQuery> build_snippet_query(std::string_view query, sorvane::Analyzer& content) {
  std::string q(query);
  // Stripping comes first so that the analysed terms, the exact words and the first-word pattern
  // all come from the same text.
  files::strip_apostrophes(q);
  const auto last = code_point_before(q, q.size());
  const bool last_word_open = last && is_alphanumeric(*last);

  const Words terms = tokens_of(content, q);
  if (terms.empty()) return std::nullopt;
  const Words exact = exact_words(q);

  std::vector<PhraseGroup> groups(1);
  for (const auto& term : terms) groups[0].positions.push_back(position_of(term));
  for (const auto& variant : phrase_variants(exact)) {
    PhraseGroup group;
    for (const auto& word : variant) {
      Words stems = tokens_of(content, word);
      // A word that gives no token is kept as it is, so the group still has one position for each
      // word of the variant.
      group.positions.push_back(position_of(stems.empty() ? word : std::move(stems.front())));
    }
    groups.push_back(std::move(group));
  }

  PatternSet patterns;
  for (const auto& group : groups) {
    if (group.positions.empty()) continue;
    for (const auto& m : group.positions.front()) patterns.add(m);
  }
  for (const auto& group : groups) {
    if (group.positions.empty()) continue;
    for (const auto& m : group.positions.front()) {
      // The stem "citi" is not a prefix of "city", so "cit" + "y" is sought as well. The length
      // test leaves two-letter terms such as "ii" alone.
      if (m.size() > 2 && m.back() == 'i') patterns.add(m.substr(0, m.size() - 1) + "y");
    }
  }
  // A copy, because add() grows the list during the loop, which could invalidate iterators into
  // it; the forms added are not looked up in turn.
  const std::vector<std::string> stems = patterns.list();
  for (const auto& stem : stems) {
    auto forms = irregular_forms_by_stem().find(stem);
    if (forms == irregular_forms_by_stem().end()) continue;
    for (const auto& form : forms->second) patterns.add(form);
  }
  patterns.add(first_word(q));
  if (!exact.empty()) {
    if (const Words* links = abbreviation_links(exact.front())) {
      for (const auto& link : *links) {
        patterns.add(link);
        // For "nyc" the link "new york" also adds "new". A link without a blank gives itself again
        // (find returns npos), and add() drops the repeat.
        patterns.add(link.substr(0, link.find(' ')));
      }
    }
    if (const auto* heads = expansion_heads(exact.front())) {
      for (const auto& head : *heads) {
        // The size test must come before std::equal, which may read as many words of `exact` as
        // the expansion has. "new york pizza" adds "nyc" through {new, york}; {new, york, city}
        // fails at "pizza".
        if (head.expansion.size() <= exact.size() &&
            std::equal(head.expansion.begin(), head.expansion.end(), exact.begin())) {
          patterns.add(head.abbreviation);
        }
      }
    }
  }
  if (patterns.list().empty()) return std::nullopt;

  std::vector<bool> multi_word;
  for (const auto& p : patterns.list()) multi_word.push_back(p.find(' ') != std::string::npos);
  auto matcher = SnippetMatcher::build(patterns.list());
  if (!matcher) return std::nullopt;
  return SnippetQuery{std::move(groups), patterns.list(), std::move(multi_word), last_word_open, std::move(*matcher)};
}

std::optional<std::size_t> find_snippet_start(std::string_view text, const SnippetQuery& query,
                                              sorvane::Analyzer& content) {
  std::optional<std::size_t> first_counted, confirmed;
  std::size_t counted = 0;
  auto window = [&](std::size_t from) {
    // The end moves forward to a boundary so that the last character is whole; the window can thus
    // slightly exceed kSnippetWindowBytes.
    const std::size_t end = next_boundary(text, std::min(text.size(), from + kSnippetWindowBytes));
    return text.substr(from, end - from);
  };
  query.matcher.for_each_match(text, [&](const SnippetMatcher::Match& match) {
    // A match inside a word, such as "york" in "newyork", is passed over without using up the
    // limit.
    if (auto before = code_point_before(text, match.start); before && is_alphanumeric(*before)) return true;
    if (counted == kSnippetMatchLimit) return false;
    ++counted;
    if (!first_counted) first_counted = match.start;
    const bool multi = query.multi_word[match.pattern];
    std::optional<WindowTokens> tokens;  // one window per match, read when a group needs it
    for (const auto& group : query.groups) {
      if (group.positions.empty()) continue;
      if (group.positions.size() == 1) {
        confirmed = match.start;
        return false;
      }
      // After a multi-word match the window starts behind it and comparison starts at position 1.
      // For the query "nyc pizza" on "new york pizza", the pattern "new york" leaves "pizza" as
      // token 0, which meets position 1 of the typed group.
      if (!tokens) tokens.emplace(content, window(multi ? match.end : match.start));
      if (follows(group, multi ? 1 : 0, *tokens, query.last_word_open)) {
        confirmed = match.start;
        return false;
      }
    }
    return true;
  });
  return confirmed ? confirmed : first_counted;
}

std::string cut_snippet(std::string_view text, std::size_t start) {
  start = next_boundary(text, start);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(start);
  std::string out;
  // Byte length of `out` up to its last character that is not white space.
  std::size_t kept = 0;
  for (std::size_t chars = 0; chars < kSnippetChars && i < length; ++chars) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    out.append(text.substr(at, i - at));
    // Blanks enter `out` without moving `kept`, so they survive only when a visible character
    // follows: "ab\t c\n" is copied as "ab  c " and cut to 5 bytes. Ill-formed bytes count as
    // visible.
    if (c < 0 || !u_isUWhiteSpace(c)) kept = out.size();
  }
  out.resize(kept);
  return out;
}

}  // namespace search
