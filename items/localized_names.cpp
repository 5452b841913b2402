/*
 * Finds the other names under which a user may know an application, and works out which languages
 * that user reads. A compiled-in list becomes a table once, on first use, with a lower-cased twin
 * of each row so that look-ups ignore case. The languages come from the system's preference tool,
 * or from the locale variables when it cannot be started, and both sources go through the same
 * reduction to a bare language code. The look-up then picks one row and collects its names in the
 * order of the user's languages.
 */
#include "items/localized_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>

#include "items/name_derivations.h"
#include "platform/process.h"

namespace items {
namespace {

// One name in one language. Entries of the same key must stand next to each other, because table()
// opens a new row whenever the key differs from the last one.
struct NameSource {
  const char* key;
  const char* language;  // "" for a key listed without names
  const char* name;
};

constexpr NameSource kNameSources[] = {
#include "items/localized_app_names.inc"
};

// The table with every text also lower-cased, for the look-ups.
struct LowerRow {
  std::string key;
  std::vector<std::string> names;  // in the row's order
};

// Both vectors run in step: lower[i] belongs to rows[i], and names[n] of one is names[n] of the
// other. The look-up matches in one and answers from the other by index.
struct Table {
  std::vector<LocalizedAppRow> rows;
  std::vector<LowerRow> lower;
};

const Table& table() {
  static const Table built = [] {
    Table t;
    for (const NameSource& source : kNameSources) {
      if (t.rows.empty() || t.rows.back().key != source.key) {
        t.rows.push_back({source.key, {}});
        t.lower.push_back({lower_cased(source.key), {}});
      }
      // The row is already open at this point, so a key without names can still be found.
      if (*source.language == '\0') continue;
      t.rows.back().names.emplace_back(source.language, source.name);
      t.lower.back().names.push_back(lower_cased(source.name));
    }
    return t;
  }();
  return built;
}

// Whether the text begins with a letter: ASCII A-Z, a-z, or an alphabetic
// character beyond ASCII.
bool starts_with_letter(std::string_view text) {
  int32_t i = 0;
  UChar32 c = 0;
  // Reads one whole UTF-8 character and gives a negative value for malformed bytes. The macro
  // reads the first byte before any length check, so the text must not be empty; language_of_line
  // returns earlier for empty text.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  if (c < 0) return false;
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_isalpha(c);
}

std::string_view cut_at_any(std::string_view text, std::string_view stops) {
  return text.substr(0, std::min(text.find_first_of(stops), text.size()));
}

// One line of the tool's list reduced to its language code, or "" to skip it.
std::string language_of_line(std::string_view line) {
  // Kept in a variable because text is a view into it.
  const std::string trimmed = trim_whitespace(line);
  std::string_view text = trimmed;
  constexpr std::string_view kWrapping = "\"(),";
  // The line "en-US", with its quotes and comma becomes en-US here and en after the cut below; a
  // line holding just a bracket has nothing left and is skipped.
  const auto first = text.find_first_not_of(kWrapping);
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(kWrapping) - first + 1);
  if (!starts_with_letter(text)) return {};
  return std::string(cut_at_any(text, "_-"));
}

// A locale variable's entry reduced the same way. Its codeset and modifier
// (".UTF-8", "@euro") are cut too, so "C.UTF-8" is skipped like "C".
std::string language_of_locale(std::string_view entry) {
  const std::string code = language_of_line(cut_at_any(entry, ".@"));
  if (code == "C" || code == "POSIX") return {};
  return code;
}

std::vector<std::string> languages_from_locale_variables() {
  std::vector<std::string> out;
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto colon = std::min(rest.find(':'), rest.size());
      if (auto code = language_of_locale(rest.substr(0, colon)); !code.empty()) out.push_back(std::move(code));
      // The last entry has no colon, so colon equals the size there; the cap keeps remove_prefix
      // within the view, where going past the end is undefined.
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    // A list such as "C:POSIX" yields no code, and the variables below are then asked as if it
    // were not set.
    if (!out.empty()) return out;
  }
  // As the C library does: the first of these that is set and not empty.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    if (auto code = language_of_locale(value); !code.empty()) out.push_back(std::move(code));
    // Ends the search even when the value gave no code: LC_ALL set to "C.UTF-8" hides a LANG of
    // "de_DE.UTF-8".
    break;
  }
  return out;
}

}  // namespace

const std::vector<LocalizedAppRow>& localized_app_names() { return table().rows; }

std::vector<std::string> read_system_languages() {
  auto run = platform::run_program({.program = "defaults", .args = {"read", "-g", "AppleLanguages"}});
  std::vector<std::string> languages;
  // A tool that starts but exits with a failure matches neither branch: its output is ignored, the
  // locale variables are not asked, and the list falls back to "en".
  if (!run) {
    // No such tool here: the locale variables say what the user reads.
    languages = languages_from_locale_variables();
  } else if (run->status.success()) {
    const std::string output = utf8_lossy(run->out);
    std::string_view rest = output;
    while (!rest.empty()) {
      const auto end = std::min(rest.find('\n'), rest.size());
      if (auto code = language_of_line(rest.substr(0, end)); !code.empty()) languages.push_back(std::move(code));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  if (languages.empty()) languages.push_back("en");
  return languages;
}

const std::vector<std::string>& user_languages() {
  // A language change made while the program runs is not seen until the next start.
  static const std::vector<std::string> languages = read_system_languages();
  return languages;
}

std::vector<std::string> names_in_user_languages(std::string_view name, const std::vector<std::string>& languages) {
  const Table& t = table();
  const std::string lower = lower_cased(name);

  // The row count stands for "not found yet" and keeps both loops going. All keys are tried before
  // any localized name, so a key wins even over a localized name in an earlier row.
  std::size_t row = t.rows.size();
  for (std::size_t i = 0; i < t.lower.size() && row == t.rows.size(); ++i) {
    if (t.lower[i].key == lower) row = i;
  }
  for (std::size_t i = 0; i < t.lower.size() && row == t.rows.size(); ++i) {
    for (const std::string& localized : t.lower[i].names) {
      if (localized == lower) row = i;
    }
  }
  if (row == t.rows.size()) return {};

  std::vector<std::string> result;
  std::vector<std::string> result_lower;
  // The name matched a translation and not the key, so the English name comes first: "Fotos" gives
  // "Photos".
  if (t.lower[row].key != lower) {
    result.push_back(t.rows[row].key);
    result_lower.push_back(t.lower[row].key);
  }
  const auto& names = t.rows[row].names;
  // The first three entries count even when they repeat or have no name in the row, so "en" uses
  // up a place.
  for (std::size_t l = 0; l < languages.size() && l < 3; ++l) {
    for (std::size_t n = 0; n < names.size(); ++n) {
      if (names[n].first != languages[l]) continue;
      const std::string& candidate = t.lower[row].names[n];
      // For "Photos" in French, Spanish and Italian, the French name equals the one asked for and
      // is dropped, leaving "Fotos" and "Foto".
      bool taken = candidate == lower;
      for (const auto& earlier : result_lower) taken = taken || earlier == candidate;
      if (!taken) {
        result.push_back(names[n].second);
        result_lower.push_back(candidate);
      }
    }
  }
  return result;
}

std::vector<std::string> names_in_user_languages(std::string_view name) {
  return names_in_user_languages(name, user_languages());
}

}  // namespace items
