/*
 * Rewrites a text according to the name of a transformation and cuts URLs down to the part before
 * query and fragment. ICU does the case changes, while trimming and splitting walk the UTF-8 bytes
 * and share one test for white space. transform_text settles the names that need the original
 * spacing first; the rest work on the list of words, whose views point into the caller's text.
 */
#include "custom_commands/instant_send_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

#include "clipboard/clipboard.h"

namespace custom_commands {
namespace {

// Malformed UTF-8 comes out as U+FFFD, so a case change can replace bad bytes. The length must fit
// in 32 bits.
icu::UnicodeString unicode_of(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8_of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The root locale keeps results independent of the user's language; Turkish rules, for instance,
// would turn "I" into a dotless i.
std::string lower(std::string_view text) { return utf8_of(unicode_of(text).toLower(icu::Locale::getRoot())); }
std::string upper(std::string_view text) { return utf8_of(unicode_of(text).toUpper(icu::Locale::getRoot())); }

// The byte length of the white-space character at `at`, 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // U8_NEXT moves `i` past the whole character and gives a negative value for malformed bytes,
  // which then count as no white space. A no-break space returns 2.
  int32_t i = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(i) - at : 0;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while (at < text.size()) {
    if (std::size_t blank = white_space_at(text, at); blank > 0) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
      at += blank;
    } else {
      if (start == std::string_view::npos) start = at;
      // One byte at a time is enough: inside a multi-byte character the next byte is a
      // continuation byte, which decodes as malformed and so stays in the word.
      ++at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t blank = white_space_at(text, begin);
    if (blank == 0) break;
    begin += blank;
  }
  // The end: the last byte after which only white space follows.
  std::size_t end = begin;
  // For " a b " `begin` is 1 and `end` moves to 2, then 4, giving "a b". With white space only,
  // `end` stays at `begin` and the result is empty.
  for (std::size_t at = begin; at < text.size();) {
    if (std::size_t blank = white_space_at(text, at); blank > 0) {
      at += blank;
    } else {
      end = ++at;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

std::string with_ascii_first_upper(std::string text) {
  if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80 && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  return text;
}

// Lowering first makes "wORLD" come out as "World".
std::string capitalised(std::string_view word) { return with_ascii_first_upper(lower(word)); }

std::string joined(const std::vector<std::string_view>& words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += separator;
    out += words[i];
  }
  return out;
}

}  // namespace

std::string transform_text(std::string_view name, std::string_view text) {
  if (name == "Trim text") return trimmed(text);
  if (name == "Sentence case") return with_ascii_first_upper(lower(text));
  if (name == "UPPERCASE") return upper(text);
  if (name == "lowercase") return lower(text);
  const auto words = words_of(text);
  if (name == "kebab-case") return lower(joined(words, "-"));
  if (name == "KEBAB-UPPER-CASE") return upper(joined(words, "-"));
  if (name == "snake_case") return lower(joined(words, "_"));
  if (name == "CONSTANT_CASE") return upper(joined(words, "_"));
  if (name == "PascalCase" || name == "camelCase" || name == "Title Case") {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (name == "Title Case" && i > 0) out += ' ';
      out += name == "camelCase" && i == 0 ? lower(words[i]) : capitalised(words[i]);
    }
    return out;
  }
  return std::string(text);
}

std::optional<std::string> clean_url(std::string_view text) {
  auto url = clipboard::parse_url(text);
  if (!url) return std::nullopt;
  // The serialiser percent-encodes "?" and "#" everywhere before the query,
  // so the first of them starts the query or the fragment.
  std::string serialized = url->serialize();
  // Without either character the search gives npos, and substr keeps the whole address.
  return serialized.substr(0, serialized.find_first_of("?#"));
}

}  // namespace custom_commands
