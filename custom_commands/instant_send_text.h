#pragma once
// The text transformations of instant send and its clean-URL action.
//
// Words are the maximal runs of characters that are not Unicode White_Space
// (tabs, line breaks, blanks, U+0085, U+00A0, U+2000..U+200A, U+3000, ...);
// punctuation, digits and capitals inside a word stay where they are. Upper
// and lower case are Unicode's full default case mappings of the whole text
// ("ß" becomes "SS"; a capital sigma ending a word becomes the final sigma).
// Capitalising a word lower-cases it, then upper-cases its first character
// only when that is ASCII: "émile" stays "émile".
//
//   "Trim text"         white space removed from both ends
//   "Sentence case"     all lower case, an ASCII first character upper case
//   "PascalCase"        every word capitalised, joined
//   "camelCase"         the first word lower case, the others capitalised
//   "kebab-case"        words joined with "-", lower case
//   "KEBAB-UPPER-CASE"  words joined with "-", upper case
//   "snake_case"        words joined with "_", lower case
//   "CONSTANT_CASE"     words joined with "_", upper case
//   "Title Case"        every word capitalised, joined with one blank
//   "UPPERCASE"         upper case
//   "lowercase"         lower case
//   any other name      the text unchanged
#include <optional>
#include <string>
#include <string_view>

namespace custom_commands {

std::string transform_text(std::string_view name, std::string_view text);

// The URL without its query and fragment, serialised with the URL
// Standard's normalisation ("HTTP://Example.COM:80/a?b#c" gives
// "http://example.com/a"); nothing when the text is not an absolute URL.
std::optional<std::string> clean_url(std::string_view text);

}  // namespace custom_commands
