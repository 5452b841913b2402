#pragma once
// Replacing in texts: every match of an expression through a function of its
// groups (RE2's own rewrite strings cannot look values up), and plain
// substrings.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace search {

// `text` with each non-overlapping match, left to right, replaced by
// `rewrite` of its groups (group 0 is the whole match; a group that took no
// part has a null data()).
std::string replace_matches(std::string_view text, const re2::RE2& expression,
                            const std::function<std::string(const std::vector<re2::StringPiece>&)>& rewrite);

// `text` with every occurrence of `from` (not empty) replaced by `to`, left
// to right; an empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace search
