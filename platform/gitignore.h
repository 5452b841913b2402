#pragma once
// The rules of one ignore file in gitignore syntax, matched against paths
// relative to the folder the rules apply from.
//
// One line is one pattern:
//   - blank lines and lines beginning with "#" match nothing ("\#" is a
//     literal "#"); trailing blanks are dropped unless escaped ("\ ");
//     a line may end in "\r\n"; a byte-order mark before the first line is
//     skipped;
//   - "!" re-includes what an earlier line excluded ("\!" is a literal "!");
//   - a trailing "/" makes the pattern match folders only;
//   - a pattern with a "/" at its start or inside it is anchored: it is
//     matched against the whole relative path; any other pattern is matched
//     against the last component only, so it matches at any depth;
//   - "*" matches any run of bytes but "/", "?" one byte but "/", "[...]" one
//     byte of a class ("!" or "^" first negates; ranges "a-z"; "[:alpha:]"
//     and the other POSIX classes; never "/"), "\x" the byte x;
//   - "**" between slashes or at the ends: "**/x" matches x in any folder,
//     "x/**" everything inside x, "a/**/b" a/b, a/x/b, a/x/y/b, ...; any
//     other run of stars is one "*".
// Matching is byte-wise and case-sensitive. The last line that matches
// decides. A line whose pattern cannot be read (an unclosed "[", a trailing
// lone "\") is reported and matches nothing; the other lines still apply.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CompiledGlob;

enum class IgnoreMatch { None, Ignore, Whitelist };

// A line that was not a valid pattern: its number (from 1) and its text.
struct IgnoreLineError {
  std::size_t line = 0;
  std::string text;
  std::string reason;
};

class Gitignore {
 public:
  Gitignore() = default;

  // The rules of a file's text.
  static Gitignore parse(std::string_view text);

  // The verdict of the last line matching `relative` (no leading "/"), a
  // path below the rules' folder; `is_dir` tells whether it is a folder.
  IgnoreMatch matched(std::string_view relative, bool is_dir) const;

  // The same, with the folders on the way counted first: a path below an
  // ignored folder is ignored whatever later lines say of it, since the
  // folder is never entered.
  IgnoreMatch matched_path_or_any_parents(std::string_view relative, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }
  const std::vector<IgnoreLineError>& errors() const { return errors_; }

  // One error message for all bad lines of the file at `path`:
  // "<path>: line <n>: <reason>: <text>", several joined by "; ".
  std::string error_message(const std::filesystem::path& path) const;

 private:
  struct Pattern {
    std::shared_ptr<const CompiledGlob> glob;  // without "!", the leading "/" and the trailing "/"
    bool whitelist = false;
    bool dir_only = false;
    bool anchored = false;  // matched against the whole relative path
  };

  std::vector<Pattern> patterns_;
  std::vector<IgnoreLineError> errors_;
};

// Whether `glob` (gitignore's wildcard syntax, "/" never matched by a
// wildcard except "**") matches the whole of `text`. An invalid glob
// matches nothing.
bool glob_matches(std::string_view glob, std::string_view text);

}  // namespace platform
