#pragma once
// The files the asset scheme may serve: a list of path patterns plus single
// files granted at run time.
//
// Pattern rules (matched against the whole absolute path): letter case is
// ignored; "*" matches any run of characters within one path component and
// "?" one character, neither ever matching "/"; a component "**" matches any
// run of whole components, none included; no wildcard matches the leading "."
// of a component, so hidden files and folders are reached only by patterns
// that spell the dot out; "\" makes the next character literal.
//
// A path is checked in its resolved form: ".." and "." are resolved and
// symbolic links followed first, so neither can lead out of the scope.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

bool glob_match(std::string_view pattern, std::string_view path);

class AssetScope {
 public:
  struct Folders {
    std::string resource;  // stands for "$RESOURCE"
    std::string app_data;  // stands for "$APPDATA"
  };

  AssetScope() = default;
  AssetScope(const AssetScope&) = delete;
  AssetScope& operator=(const AssetScope&) = delete;

  // The scope of the application's pages: the resource folder and the four
  // application-data folders of icons, clipboard images and contact pictures.
  void add_application_folders(const Folders& folders);

  // Adds a pattern in which "$RESOURCE" and "$APPDATA" stand for the folders.
  // A pattern that does not start at a fixed folder (its first component holds
  // a wildcard, "**" above all) would open the whole disk and is refused:
  // returns false.
  bool add_pattern(std::string_view pattern, const Folders& folders);

  // Files the back end hands to the pages at run time (a clipboard entry's
  // audio or video, a file chosen for instant send).
  void grant(std::string_view path);
  void revoke(std::string_view path);

  // Whether `path` (absolute) may be served.
  bool allows(std::string_view path) const;

  // The resolved form that `allows` checks: "" for a relative path.
  static std::string resolve(std::string_view path);

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::string> patterns_;
  std::vector<std::string> granted_;  // resolved paths
};

}  // namespace platform::shell
