#pragma once
// The texts derived from an item's name, which the item builders put into
// their own fields so an item is found by any later part of its name, the
// words of a camel-cased name, its capitals, a form without accents; and the
// recency level of a time stamp. Pure functions over UTF-8 text; bytes that
// are not UTF-8 count as characters that are neither letters nor digits
// (kept as they are where other characters are kept).
//
// A blank is U+0020; whitespace is the Unicode White_Space set.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace items {

// The name cut at whitespace runs into words; for k = 1 .. min(words - 1, 6)
// the words from k on, joined by single blanks: longest first, at most 6.
// Empty for fewer than two words. 'adobe photoshop 2024 beta' gives
// 'photoshop 2024 beta', '2024 beta', 'beta'.
std::vector<std::string> name_word_suffixes(std::string_view name);

// The pieces of an ASCII camel-cased name, case kept: a capital after a
// non-capital, or a small letter after a digit, starts a piece. Empty when
// the name starts with neither a capital nor a digit, has two capitals in a
// row or any byte other than ASCII letters and digits. 'PhotoBooth' gives
// 'Photo', 'Booth'; 'Mp3tag' 'Mp3', 'tag'; 'Xcode' 'Xcode'.
std::vector<std::string> split_camel_case(std::string_view name);

// The words of an ASCII name cut before each capital, a run of capitals
// kept together except that its last capital starts the next word when a
// small letter follows; lower-cased. Empty when the name is shorter than 2
// bytes, starts with no ASCII letter, holds any byte other than ASCII
// letters and digits, or has no second word. 'XMLParser' gives 'x', 'ml',
// 'parser'; 'iTunes' 'i', 'tunes'.
std::vector<std::string> split_upper_runs(std::string_view name);

// ASCII capitals lower-cased, Latin letters with diacritics replaced by
// their base letter ('Ångström' -> 'angstrom', 'ß' -> 's'), combining marks
// dropped; everything else (other scripts, their capitals) unchanged.
std::string fold_name_diacritics(std::string_view name);

// The letters and digits as blank-separated words: ASCII capitals
// lower-cased, non-ASCII letters and digits kept as they are (case too),
// everything else a separator. 'Café-Bar' gives 'café bar'; 'ÉCOLE' 'École'.
std::string normalize_name_words(std::string_view name);

// The text lower-cased (full Unicode mapping, final sigma included), then
// only its letters and digits. 'Visual Studio Code.app' gives
// 'visualstudiocodeapp'.
std::string strip_non_alphanumeric(std::string_view text);

// The first character of a UTF-8 text: its lead byte and the continuation
// bytes after it; empty for an empty text.
std::string first_character(std::string_view text);

// The index's form of a name, shared by the indexers. In order: "_" -> " ";
// " & " -> " "; " - " -> " "; "-" -> " "; each run of two blanks -> one
// (left to right, once); each run of three blanks -> one (same); then full
// Unicode lower-casing. Nothing is trimmed: three blanks become two, five
// become one. 'My_File - Copy' gives 'my file copy'.
std::string normalize_index_name(std::string_view name);

// The text with every character that is neither a letter nor a number
// (Unicode alphabetic or numeric) nor `keep` replaced by `replacement`; a
// byte that is not UTF-8 counts as one character.
std::string replace_non_alphanumeric(std::string_view text, char keep, char replacement);

// The full Unicode lower-case mapping of the text (root locale).
std::string lower_cased(std::string_view text);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The text without the whitespace at its start and end.
std::string trim_whitespace(std::string_view text);

// The text with every whitespace character removed; bytes that are not
// UTF-8 are kept.
std::string remove_whitespace(std::string_view text);

// The upper-case letters and the numeric characters (Nd, Nl, No), in order.
// 'GitHub Search 2' gives 'GHS2'; 'iTerm' 'T'.
std::string capitals_and_digits(std::string_view text);

// How recent a time stamp (Unix seconds) is, 0-4, at `now` (Unix seconds;
// before the epoch is fine): under a minute 4, under a day 3, then
// 3 x 2^(-f/14) rounded, f the days past the first (single precision), and
// 0 beyond 365 days. A kind of exactly "dir" gains 1 below 4 within the
// year. A time stamp in the future gives 4.
int recency_level(std::int64_t timestamp, std::string_view kind, std::int64_t now);
// The same at the system clock's current whole second.
int recency_level(std::int64_t timestamp, std::string_view kind);

}  // namespace items
