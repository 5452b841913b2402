#pragma once
// A directory walker that honours ignore files, in a sequential and a
// parallel form.
//
// The walk yields its root first (depth 0, never filtered or ignored), then
// every entry below it that no rule drops; a folder that is dropped is not
// entered, so nothing below it is yielded. Failures are items too: an
// unreadable folder, an entry whose type cannot be read, or an ignore file
// with bad lines (one error per folder that reads it; its good lines still
// apply) each yield one WalkError, and the walk goes on.
//
// Rules, in the order they are tried for an entry:
//   1. hidden entries (a name beginning with ".") are dropped;
//   2. the entry filter, when there is one;
//   3. the ignore files, the first that has a verdict deciding (a "!" line
//      keeps the entry whatever the later files say):
//        a. the custom ignore files, given by absolute path: each is read as
//           if a copy lay in every folder, the root's parents included, and
//           matched relative to that folder;
//        b. ".ignore" files;
//        c. inside a git work tree (a folder holding ".git" and everything
//           below it, up to the next work tree): ".gitignore" files of the
//           work tree's folders, then the repository's "info/exclude", then
//           the global excludes file (core.excludesFile of the user's git
//           configuration, else $XDG_CONFIG_HOME/git/ignore, else
//           ~/.config/git/ignore), these two relative to the work tree;
//      within a kind, the file of the nearest folder decides first. With
//      `parents` the files of the root's parent folders count as well.
// The custom and global files are read once per walk; the others when their
// folder is entered.
//
// Sequential walks go depth first, the entries of a folder in byte order of
// their names. Parallel walks visit the same entries in no fixed order, each
// worker thread with its own visitor.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

enum class EntryType { File, Dir, Symlink, Other };

struct WalkEntry {
  // The root as given; below it the parent's path, "/" and the name.
  std::string path;
  std::size_t depth = 0;
  // The entry itself (a link is a Symlink), or what a followed link points
  // to when links are followed.
  EntryType type = EntryType::File;

  bool is_dir() const { return type == EntryType::Dir; }
  // The text after the last "/".
  std::string_view file_name() const;
};

struct WalkError {
  std::string path;
  std::string message;
};

using WalkItem = std::variant<WalkEntry, WalkError>;

// What the visitor answers: go on, do not enter this folder, or end the walk.
enum class WalkState { Continue, Skip, Quit };

struct WalkOptions {
  // Entries deeper than this are not yielded (the root is 0); none: no limit.
  std::optional<std::size_t> max_depth;
  bool skip_hidden = true;
  bool follow_links = false;  // a followed link that leads back up is not entered again
  bool git_ignore = true;     // ".gitignore" inside work trees
  bool git_exclude = true;    // the repository's "info/exclude"
  bool git_global = true;     // the global excludes file
  bool dot_ignore = true;     // ".ignore"
  bool parents = true;        // the ignore files of the root's parent folders
  std::vector<std::filesystem::path> custom_ignore_files;
  // false drops the entry and everything below it; never asked for the root.
  std::function<bool(const WalkEntry&)> filter;
  // Worker threads of the parallel walk; 0: one per processor.
  std::size_t threads = 0;
};

using WalkVisitor = std::function<WalkState(WalkItem&&)>;

// Walks on the calling thread.
void walk(const std::filesystem::path& root, const WalkOptions& options, const WalkVisitor& visit);

// Walks on worker threads and returns when all have ended; each worker
// calls `make_visitor` once, on its own thread. A visitor that throws ends
// the walk (reported on standard error).
void walk_parallel(const std::filesystem::path& root, const WalkOptions& options,
                   const std::function<WalkVisitor()>& make_visitor);

}  // namespace platform
