#pragma once
// Where the outside web browsers keep their bookmarks, and the file work of
// reading them safely.
//
// One table, per browser key: the macOS locations under the home folder
// (Library/Safari, Library/Application Support/<vendor>) followed by the
// same browser's folders on this system (~/.config/<vendor>,
// ~/.mozilla/firefox, ~/.zen). Browsers without bookmarks (orion, arc) and
// unknown keys have no entry.
//
// Reading a browser's database while the browser writes it is unsafe, so it
// is copied first: into a folder of our own (mkdtemp, mode 0700), each copy
// created exclusively and never through a link, so nobody can plant a file
// or a link under a name we are about to write.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

enum class BookmarkFormat {
  SafariPropertyList,  // one binary or XML property list
  ChromiumJson,        // one "Bookmarks" JSON file per profile
  Places,              // a places.sqlite in one profile folder
};

struct BookmarkLocation {
  BookmarkFormat format;
  // SafariPropertyList: the file. ChromiumJson: the bookmark files, where a
  // path component "*" stands for every profile folder. Places: the folders
  // that hold the profile folders, in the order they are tried.
  std::vector<std::filesystem::path> paths;
};

// The location of browser `key`'s bookmarks under `home`; nothing for a
// browser without bookmarks or an unknown key.
std::optional<BookmarkLocation> bookmark_location(std::string_view key, const std::filesystem::path& home);

// The existing files `pattern` names. At most one component may be "*":
// it matches every entry name that does not start with "." (as a shell
// glob does), in byte order. Without "*", the file itself when it exists.
std::vector<std::filesystem::path> expand_profile_pattern(const std::filesystem::path& pattern);

// The whole content of a regular file. Errors: the system's text ("No such
// file or directory"), or "not a regular file". Never blocks on a FIFO.
sorvane::Result<std::string> read_regular_file(const std::filesystem::path& path);

// A new folder of our own (mode 0700) in the temporary folder, named
// `prefix` + six random characters; removed with everything in it when the
// value goes.
class PrivateTempFolder {
 public:
  static sorvane::Result<PrivateTempFolder> create(std::string_view prefix);
  PrivateTempFolder(PrivateTempFolder&& other) noexcept;
  PrivateTempFolder& operator=(PrivateTempFolder&&) = delete;
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  ~PrivateTempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Copies regular file `from` into a new file `to` (mode 0600). Refused when
// `to` exists, also as a link ("File exists"), or when `from` is not a
// regular file.
sorvane::Result<void> copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
