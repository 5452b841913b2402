/*
 * Classifies, decodes and lower-cases characters, answering ASCII directly and leaving the rest to
 * ICU. Lower-casing uses the decoder only to find where each code point ends, then maps those
 * bytes through one case map shared by the whole process.
 */
#include "sorvane/tokenizer/char_classes.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <memory>

namespace sorvane {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  }
  const auto cp = static_cast<UChar32>(c);
  // Alphabetic alone would miss digits and signs such as the circled one, U+2460, which counts
  // through its category No.
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(cp);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The caller must keep `i` below text.size(), since the first byte is read without a check.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    ++i;
    return byte;
  }
  std::int32_t pos = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<std::int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case map: language-neutral full mappings.
const UCaseMap* root_case_map() {
  // Opened on first use and kept until the process ends; initialization of a function-local static
  // is thread-safe, and callers only borrow the pointer.
  static const std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) std::abort();  // ICU data missing: nothing can work
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(m);
  }();
  return map.get();
}

}  // namespace

void append_lower_case(std::string_view text, std::string& out) {
  const UCaseMap* map = root_case_map();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
      ++i;
      continue;
    }
    const std::size_t start = i;
    // Only the move of `i` matters here; the decoded value is not used.
    next_code_point(text, i);
    // Map this one code point on its own, so no neighbour gives context.
    char buffer[16];
    UErrorCode status = U_ZERO_ERROR;
    // For U+0130 the two bytes C4 B0 go in and the three bytes 69 CC 87 come out, so n is 3.
    const std::int32_t n = ucasemap_utf8ToLower(map, buffer, sizeof buffer, text.data() + start,
                                                static_cast<std::int32_t>(i - start), &status);
    // A failed mapping keeps the original bytes, so no text is lost.
    if (U_FAILURE(status)) {
      out.append(text.substr(start, i - start));
    } else {
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace sorvane
