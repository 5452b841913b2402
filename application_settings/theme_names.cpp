/*
 * Checks a typed theme name and derives the stored names from it, working on ICU's UTF-16 strings
 * between UTF-8 input and output. One word splitter serves the blank test, the reserved-name test
 * and the building of names, so all three agree on white space. theme_names checks nothing itself:
 * a blank name gives two empty strings.
 */
#include "application_settings/theme_names.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/unistr.h>

#include <vector>

namespace application_settings {
namespace {

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The words of `name`: its runs of characters that are not white space.
std::vector<icu::UnicodeString> words(std::string_view name) {
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::vector<icu::UnicodeString> out;
  int32_t start = -1;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const bool space = u_isUWhiteSpace(text.char32At(i));
    if (space && start >= 0) {
      out.emplace_back(text, start, i - start);
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
  if (start >= 0) out.emplace_back(text, start);
  return out;
}

// With no destination buffer ICU only measures: non-empty valid text ends in
// U_BUFFER_OVERFLOW_ERROR, empty text in success, and malformed bytes in another error.
bool valid_utf8(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

}  // namespace

bool usable_theme_name(std::string_view name) {
  // Validity comes first because fromUTF8 replaces malformed bytes with U+FFFD, which would then
  // pass as ordinary characters.
  if (!valid_utf8(name) || words(name).empty()) return false;
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (static_cast<std::size_t>(text.countChar32()) > kMaxThemeNameLength) return false;
  // Covers the untrimmed name, so a trailing tab is refused although theme_names would drop it.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (u_charType(text.char32At(i)) == U_CONTROL_CHAR) return false;
  }
  return true;
}

bool is_reserved_theme_name(std::string_view name) {
  const auto parts = words(name);
  if (parts.size() != 1) return false;
  auto word = parts.front();
  return to_utf8(word.toLower(icu::Locale::getRoot())) == "default";
}

ThemeNames theme_names(std::string_view name) {
  const auto& root = icu::Locale::getRoot();
  icu::UnicodeString display;
  for (auto& word : words(name)) {
    if (!display.isEmpty()) display.append(u' ');
    // A first character beyond U+FFFF takes two UTF-16 units; a one-character word leaves an empty
    // tail.
    const int32_t rest = word.moveIndex32(0, 1);
    icu::UnicodeString first(word, 0, rest);
    icu::UnicodeString tail(word, rest);
    display.append(first.toUpper(root)).append(tail.toLower(root));
  }
  // Built from the display name, each call changing the copy in place: "AC/DC live" becomes "Ac/dc
  // Live", then "ac_dc_live".
  icu::UnicodeString slug(display);
  slug.toLower(root).findAndReplace(u" ", u"_").findAndReplace(u"/", u"_");
  return {to_utf8(display), to_utf8(slug)};
}

std::string lower_case(std::string_view text) {
  auto value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(value.toLower(icu::Locale::getRoot()));
}

}  // namespace application_settings
