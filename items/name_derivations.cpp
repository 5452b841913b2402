/*
 * Turns names into the forms an item is searched by, and time stamps into a level from 0 to 4. The
 * functions that must understand non-ASCII text walk it with for_each_char, which hands them one
 * code point and its bytes at a time, and they copy, change or drop those bytes. The two splitters
 * work on single bytes instead and give up on anything but ASCII letters and digits; they collect
 * start offsets, which pieces_at cuts into strings. Lower-casing beyond ASCII goes through ICU in
 * lower_cased, on which strip_non_alphanumeric and normalize_index_name build. Results are strings
 * of their own, so none points into the caller's text.
 */
#include "items/name_derivations.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace items {
namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// ASCII. Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_to_lower(char c) { return ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_to_lower(c);
  return out;
}

// The -1 of a malformed byte falls in none of these ranges, so such bytes are never whitespace.
bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_numeric(UChar32 c) {
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool is_alphanumeric(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c); }

// Walks the characters of `text`: f(code point or -1 for a byte that is not
// UTF-8, the character's bytes).
template <class F>
void for_each_char(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past at least one byte, even on malformed input, where it sets c negative. So the
    // loop ends, and the slices passed to f, laid end to end, give back the whole text.
    U8_NEXT(bytes, i, length, c);
    f(c, text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
}

// The base letter of a Latin letter with a diacritic, or 0.
char latin_base_letter(UChar32 c) {
  // Capital and small forms both map to a small letter, so callers need no further lower-casing.
  // Ligatures give their first letter: U+00C6 becomes 'a', U+0153 becomes 'o'. Code points in the
  // gaps, such as the multiplication sign U+00D7, give 0 and are left to the caller.
  struct Range {
    UChar32 first, last;
    char letter;
  };
  static constexpr Range kRanges[] = {
      {0x00C0, 0x00C6, 'a'}, {0x00C7, 0x00C7, 'c'}, {0x00C8, 0x00CB, 'e'}, {0x00CC, 0x00CF, 'i'}, {0x00D0, 0x00D0, 'd'},
      {0x00D1, 0x00D1, 'n'}, {0x00D2, 0x00D6, 'o'}, {0x00D8, 0x00D8, 'o'}, {0x00D9, 0x00DC, 'u'}, {0x00DD, 0x00DD, 'y'},
      {0x00DE, 0x00DE, 't'}, {0x00DF, 0x00DF, 's'}, {0x00E0, 0x00E6, 'a'}, {0x00E7, 0x00E7, 'c'}, {0x00E8, 0x00EB, 'e'},
      {0x00EC, 0x00EF, 'i'}, {0x00F0, 0x00F0, 'd'}, {0x00F1, 0x00F1, 'n'}, {0x00F2, 0x00F6, 'o'}, {0x00F8, 0x00F8, 'o'},
      {0x00F9, 0x00FC, 'u'}, {0x00FD, 0x00FD, 'y'}, {0x00FE, 0x00FE, 't'}, {0x00FF, 0x00FF, 'y'}, {0x0100, 0x0105, 'a'},
      {0x0106, 0x010D, 'c'}, {0x010E, 0x0111, 'd'}, {0x0112, 0x011B, 'e'}, {0x011C, 0x0123, 'g'}, {0x0124, 0x0127, 'h'},
      {0x0128, 0x0131, 'i'}, {0x0134, 0x0135, 'j'}, {0x0136, 0x0138, 'k'}, {0x0139, 0x0142, 'l'}, {0x0143, 0x014B, 'n'},
      {0x014C, 0x0153, 'o'}, {0x0154, 0x0159, 'r'}, {0x015A, 0x0161, 's'}, {0x0162, 0x0167, 't'}, {0x0168, 0x0173, 'u'},
      {0x0174, 0x0175, 'w'}, {0x0176, 0x0178, 'y'}, {0x0179, 0x017E, 'z'}, {0x017F, 0x017F, 's'}, {0x01CD, 0x01CE, 'a'},
      {0x01CF, 0x01D0, 'i'}, {0x01D1, 0x01D2, 'o'}, {0x01D3, 0x01DC, 'u'}, {0x01FA, 0x01FD, 'a'}, {0x01FE, 0x01FF, 'o'},
  };
  // Also turns away the -1 of malformed bytes.
  if (c < 0x00C0 || c > 0x01FF) return 0;
  for (const auto& r : kRanges) {
    if (c >= r.first && c <= r.last) return r.letter;
  }
  return 0;
}

// Catches accents written as separate characters: 'e' followed by U+0301 folds to 'e' because the
// mark is dropped.
bool is_combining_mark(UChar32 c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// `starts` must be ascending offsets into `name`; each piece runs to the next start, the last to
// the end. 'Mp3tag' with starts 0 and 3 gives 'Mp3' and 'tag'.
std::vector<std::string> pieces_at(std::string_view name, const std::vector<size_t>& starts, bool lower) {
  std::vector<std::string> pieces;
  pieces.reserve(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : name.size();
    auto piece = std::string(name.substr(starts[i], end - starts[i]));
    pieces.push_back(lower ? ascii_lowered(piece) : std::move(piece));
  }
  return pieces;
}

}  // namespace

std::vector<std::string> name_word_suffixes(std::string_view name) {
  constexpr size_t kMaxSuffixes = 6;
  std::vector<std::string_view> words;
  // npos means the walk is between words; otherwise this is the byte offset where the current word
  // began.
  size_t word_start = std::string_view::npos;
  size_t position = 0;
  for_each_char(name, [&](UChar32 c, std::string_view bytes) {
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(name.substr(word_start, position - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = position;
    }
    position += bytes.size();
  });
  // A name that does not end in whitespace still has its last word open here.
  if (word_start != std::string_view::npos) words.push_back(name.substr(word_start));

  std::vector<std::string> suffixes;
  if (words.size() < 2) return suffixes;
  // The cap drops the shortest suffixes: a name of eight words has seven, and the one made of the
  // last word alone is left out.
  const size_t count = std::min(words.size() - 1, kMaxSuffixes);
  for (size_t k = 1; k <= count; ++k) {
    std::string suffix;
    for (size_t i = k; i < words.size(); ++i) {
      if (i > k) suffix += ' ';
      suffix += words[i];
    }
    if (suffix != name) suffixes.push_back(std::move(suffix));
  }
  return suffixes;
}

std::vector<std::string> split_camel_case(std::string_view name) {
  // This check also makes name[i - 1] valid from the first step of the loop.
  if (name.empty() || !(ascii_upper(name[0]) || ascii_digit(name[0]))) return {};
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    const char before = name[i - 1];
    if (ascii_upper(c)) {
      // Two capitals in a row discard the pieces found so far; such names are left to
      // split_upper_runs.
      if (ascii_upper(before)) return {};
      starts.push_back(i);
    } else if (ascii_lower(c)) {
      // A digit never starts a piece itself; it stays with what precedes it. In '2Do' the 'D'
      // starts one, giving '2' and 'Do'.
      if (ascii_digit(before)) starts.push_back(i);
    } else if (!ascii_digit(c)) {
      return {};
    }
  }
  return pieces_at(name, starts, false);
}

std::vector<std::string> split_upper_runs(std::string_view name) {
  if (name.size() < 2 || !(ascii_upper(name[0]) || ascii_lower(name[0]))) return {};
  std::vector<size_t> starts{0};
  size_t i = 1;
  while (i < name.size()) {
    const char c = name[i];
    if (ascii_lower(c) || ascii_digit(c)) {
      ++i;
    } else if (ascii_upper(c)) {
      // The capitals from j up to but not including k form the run. The name's first byte is never
      // part of one, so in 'XMLParser' the run is 'MLP', j is 1 and k is 4. The starts are then 0,
      // 1 and 3, which give 'x', 'ml' and 'parser'. The test for at least two capitals keeps a
      // lone one, as in 'iTunes', from being entered twice and yielding an empty piece.
      const size_t j = i;
      size_t k = j;
      while (k < name.size() && ascii_upper(name[k])) ++k;
      starts.push_back(j);
      // The last capital of a longer run begins the next word when a small
      // letter follows it.
      if (k - j >= 2 && k < name.size() && ascii_lower(name[k])) starts.push_back(k - 1);
      i = k;
    } else {
      return {};
    }
  }
  // A single word would only repeat the name, so it counts as no split.
  if (starts.size() < 2) return {};
  return pieces_at(name, starts, true);
}

std::string fold_name_diacritics(std::string_view name) {
  if (is_ascii(name)) return ascii_lowered(name);
  std::string out;
  out.reserve(name.size());
  for_each_char(name, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && c < 0x80) {
      out += ascii_to_lower(static_cast<char>(c));
    } else if (char base = latin_base_letter(c)) {
      out += base;
    } else if (!is_combining_mark(c)) {
      // Other scripts and malformed bytes pass through as they are.
      out += bytes;
    }
  });
  return out;
}

std::string normalize_name_words(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // A separator is only remembered, and written when the next kept character arrives. That is why
  // '--a  b!' gives 'a b', with no blank at either end and no double one inside.
  bool pending_blank = false;
  auto put = [&](std::string_view bytes) {
    if (pending_blank && !out.empty()) out += ' ';
    pending_blank = false;
    out += bytes;
  };
  for_each_char(name, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && c < 0x80) {
      const char a = static_cast<char>(c);
      if (ascii_upper(a) || ascii_lower(a) || ascii_digit(a)) {
        const char lowered = ascii_to_lower(a);
        put(std::string_view(&lowered, 1));
      } else {
        pending_blank = true;
      }
    } else if (c >= 0 && is_alphanumeric(c)) {
      put(bytes);
    } else {
      // Malformed bytes end up here too and separate words like punctuation.
      pending_blank = true;
    }
  });
  return out;
}

std::string strip_non_alphanumeric(std::string_view text) {
  // Lower-casing must come before the filtering: the form of a Greek final sigma depends on what
  // follows it, and removing blanks first would join it to the next word.
  const std::string lowered = lower_cased(text);
  std::string out;
  out.reserve(lowered.size());
  for_each_char(lowered, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && c < 0x80) {
      const char a = static_cast<char>(c);
      if (ascii_lower(a) || ascii_upper(a) || ascii_digit(a)) out += a;
    } else if (c >= 0 && is_alphanumeric(c)) {
      out += bytes;
    }
  });
  return out;
}

std::string capitals_and_digits(std::string_view text) {
  std::string out;
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && c < 0x80) {
      const char a = static_cast<char>(c);
      if (ascii_upper(a) || ascii_digit(a)) out += a;
    } else if (c >= 0 && (u_hasBinaryProperty(c, UCHAR_UPPERCASE) || is_numeric(c))) {
      out += bytes;
    }
  });
  return out;
}

int recency_level(std::int64_t timestamp, std::string_view kind, std::int64_t now) {
  constexpr std::int64_t kDay = 86'400;
  constexpr std::int64_t kYear = 31'536'000;
  // Saturating: far-off stamps must not overflow the subtraction.
  std::int64_t age;
  if (__builtin_sub_overflow(now, timestamp, &age)) {
    // The difference overflows only for stamps extremely far from `now`. A future one becomes the
    // smallest age and gets level 4, a past one the largest and gets 0.
    age = timestamp > now ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  // Future stamps have a negative age and leave here as well.
  if (age < 60) return 4;
  int level;
  if (age < kDay) {
    level = 3;
  } else {
    // Single precision, as the levels' boundaries are defined by it.
    const float f = std::max(static_cast<float>(age) / static_cast<float>(kDay) - 1.0f, 0.0f);
    // Halves every 14 days after the first. At an age of 15 days f is 14 and raw is 1.5, which
    // rounds away from zero to 2; from about 37 days on the result is 0.
    const float raw = 3.0f * std::exp2(-f / 14.0f);
    level = static_cast<int>(std::clamp(std::round(raw), 0.0f, 3.0f));
  }
  if (age > kYear - 1) level = 0;
  // A "dir" under a day old rises from 3 to 4, and one of 100 days still has 1. At exactly 365
  // days the gain ends.
  if (kind == "dir" && level < 4 && age < kYear) level += 1;
  return std::min(level, 4);
}

int recency_level(std::int64_t timestamp, std::string_view kind) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return recency_level(timestamp, kind, now.time_since_epoch().count());
}

std::string first_character(std::string_view text) {
  if (text.empty()) return {};
  // Only the bit pattern 10xxxxxx is looked at, so the text is not checked for being valid UTF-8.
  size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return std::string(text.substr(0, n));
}

std::string lower_cased(std::string_view text) {
  // Plain ASCII needs no ICU call and gets the same result.
  if (is_ascii(text)) return ascii_lowered(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  // After an error `out` may be incomplete, so the original text is lower-cased again, in its
  // ASCII letters only.
  if (U_FAILURE(status)) return ascii_lowered(text);
  return out;
}

namespace {

// Replaces every `from` with `to`, left to right, not looking again at what
// was put in.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out += to;
    // The search goes on behind the match, so `from` must not be empty: the position would never
    // advance. Four blanks with two replaced by one give two, not one.
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string normalize_index_name(std::string_view name) {
  // The order of the steps decides the result. Underscores go first so that 'a_-_b' becomes 'a -
  // b' and then 'a b'. Were the single hyphen replaced before " - ", 'a - b' would hold three
  // blanks and end with two.
  std::string text = replaced(name, "_", " ");
  text = replaced(text, " & ", " ");
  text = replaced(text, " - ", " ");
  text = replaced(text, "-", " ");
  text = replaced(text, "  ", " ");
  // Acts on what the pass before left: five blanks have become three there and now become one,
  // while four have become two and stay so.
  text = replaced(text, "   ", " ");
  return lower_cased(text);
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The three bytes are U+FFFD in UTF-8, so the result can grow beyond the reserved size.
  for_each_char(text, [&out](UChar32 c, std::string_view bytes) { out.append(c < 0 ? "\xEF\xBF\xBD" : bytes); });
  return out;
}

std::string trim_whitespace(std::string_view text) {
  // Starting with begin at the end and end at 0 makes text without any other character come out
  // empty. For '  a b ' the walk leaves begin at 2 and end at 5, which gives 'a b'.
  size_t begin = text.size();
  size_t end = 0;
  for_each_char(text, [&, offset = size_t{0}](UChar32 c, std::string_view bytes) mutable {
    if (!is_white_space(c)) {
      begin = std::min(begin, offset);
      end = offset + bytes.size();
    }
    offset += bytes.size();
  });
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string remove_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&out](UChar32 c, std::string_view bytes) {
    if (c < 0 || !is_white_space(c)) out.append(bytes);
  });
  return out;
}

std::string replace_non_alphanumeric(std::string_view text, char keep, char replacement) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    // `keep` is compared as a code point, hence the unsigned cast.
    if (c >= 0 && (c == static_cast<unsigned char>(keep) || is_alphanumeric(c))) {
      out += bytes;
    } else {
      // One replacement per character, not per byte: with '.' kept and '_' put in, 'a.b–c' gives
      // 'a.b_c' although the dash takes three bytes.
      out += replacement;
    }
  });
  return out;
}

}  // namespace items
