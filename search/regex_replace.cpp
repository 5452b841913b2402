/*
 * Builds a replaced copy of a text in one pass from left to right, copying what lies between
 * matches; inserted text is not searched again.
 */
#include "search/regex_replace.h"

namespace search {

std::string replace_matches(std::string_view text, const re2::RE2& expression,
                            const std::function<std::string(const std::vector<re2::StringPiece>&)>& rewrite) {
  const re2::StringPiece whole(text.data(), text.size());
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(expression.NumberOfCapturingGroups()) + 1);
  std::string out;
  std::size_t pos = 0;
  // Matching inside the whole text from pos, not on a cut-off rest, keeps "^" and "\b" true to the
  // real surroundings. The "<=" allows an empty match at the very end.
  while (pos <= text.size() && expression.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, groups.data(),
                                                static_cast<int>(groups.size()))) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    out.append(text.substr(pos, start - pos));
    out += rewrite(groups);
    // Without the step the same empty match would repeat forever. Replacing "x*" by "-" in "ab"
    // gives "-a", then "-a-b", then "-a-b-".
    if (end == start) {  // an empty match: step over one byte
      if (end < text.size()) out += text[end];
      pos = end + 1;
    } else {
      pos = end;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty text is found at every position without moving pos, so the loop would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t found = text.find(from, pos);
    // When nothing is found, the npos length makes substr take the whole rest.
    out.append(text.substr(pos, found - pos));
    if (found == std::string_view::npos) return out;
    out.append(to);
    pos = found + from.size();
  }
}

}  // namespace search
