/*
 * Cuts typed text into words and builds the typo-tolerant query from them, with ICU supplying the
 * Unicode rules. query_words walks the UTF-8 bytes once and collects words; normalize_query_words
 * turns each word into a clause. The case mappings stand apart: query_words lower-cases ASCII
 * letters itself and does not call them.
 */
#include "search/query_words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <utility>

#include "sorvane/sorvane.h"

namespace search {

namespace {

// Goes through UTF-16 and back. The result can differ in length from the input, so byte offsets do
// not carry over.
std::string case_mapped(std::string_view text, bool upper) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    unicode.toUpper(icu::Locale::getRoot());
  } else {
    unicode.toLower(icu::Locale::getRoot());
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string lower_case(std::string_view text) { return case_mapped(text, false); }
std::string upper_case(std::string_view text) { return case_mapped(text, true); }

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // The numeric type also covers characters such as "½", which are not alphabetic.
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<std::string> query_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string has no specified content, so it is cleared before the next word.
    word.clear();
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves i past the character and sets c negative for ill-formed bytes, which then end the word
    // below.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && c < 0x80) {
      if (c >= 'A' && c <= 'Z') {
        word.push_back(static_cast<char>(c - 'A' + 'a'));
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        word.push_back(static_cast<char>(c));
      } else {
        end_word();
      }
    } else if (c > 0 && is_alphanumeric(static_cast<char32_t>(c))) {
      // Copies the original bytes from start to i, so "ÜBER" becomes "Über": only its ASCII
      // letters are lowered.
      word.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    } else {
      end_word();
    }
  }
  end_word();
  return words;
}

std::unique_ptr<sorvane::Query> normalize_query_words(sorvane::Field field, std::string_view text) {
  auto words = query_words(text);
  auto fuzzy = [field](const std::string& word) -> std::unique_ptr<sorvane::Query> {
    // The limit counts bytes: 22 characters of three bytes each make 66 and are matched exactly.
    if (word.size() > kMaxFuzzyWordBytes) {
      return std::make_unique<sorvane::TermQuery>(sorvane::Term::from_field_text(field, word),
                                                  sorvane::RecordOption::Basic);
    }
    return std::make_unique<sorvane::FuzzyTermQuery>(sorvane::Term::from_field_text(field, word), 1, true, false);
  };
  if (words.empty()) return nullptr;
  // A single word is returned bare, without a Boolean query around it.
  if (words.size() == 1) return fuzzy(words[0]);
  std::vector<sorvane::BooleanQuery::Subquery> clauses;
  for (const auto& word : words) clauses.emplace_back(sorvane::Occur::Must, fuzzy(word));
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses), 0);
}

}  // namespace search
