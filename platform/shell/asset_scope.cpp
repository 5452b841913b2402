/*
 * Decides which absolute paths may be served. Folder placeholders are expanded once, when a
 * pattern is added; each check resolves the path and compares it with the granted files, then with
 * the patterns. Matching has two levels: match_components pairs up whole path components,
 * match_component the bytes within one. Both lists share one lock, exclusive for changes and
 * shared for checks, and paths are resolved before it is taken so that disk access does not hold
 * up other threads.
 */
#include "platform/shell/asset_scope.h"

#include <algorithm>
#include <filesystem>

namespace platform::shell {
namespace {

// Folds ASCII letters whatever the locale; other bytes must match exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "/a/b" gives "", "a" and "b", so absolute patterns and paths both start with an empty part. The
// parts point into `text`, which must outlive them.
std::vector<std::string_view> path_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// One component against one pattern component ("*", "?", "\x", literals).
bool match_component(std::string_view pat, std::string_view name) {
  // A leading dot is matched only by a literal dot.
  if (!name.empty() && name[0] == '.' &&
      (pat.empty() || (pat[0] != '.' && !(pat[0] == '\\' && pat.size() > 1 && pat[1] == '.')))) {
    return false;
  }
  std::size_t p = 0, n = 0;
  // Where to resume after a mismatch: just past the last "*", which then takes one more byte. With
  // "*.mp3" and "a.mp3.mp3" the pattern is used up at the second dot, so the star grows until it
  // covers "a.mp3" and the rest fits.
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    if (p < pat.size()) {
      if (pat[p] == '?') {
        ++p;
        ++n;
        continue;
      }
      char literal = pat[p];
      std::size_t width = 1;
      // A backslash at the very end of the pattern has nothing to escape and stands for itself.
      if (literal == '\\' && p + 1 < pat.size()) {
        literal = pat[p + 1];
        width = 2;
      }
      if (fold(literal) == fold(name[n])) {
        p += width;
        ++n;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool match_components(const std::vector<std::string_view>& pat, std::size_t pi,
                      const std::vector<std::string_view>& path, std::size_t ni) {
  while (pi < pat.size()) {
    if (pat[pi] == "**") {
      // Any run of whole components, none of them hidden.
      for (std::size_t skip = ni;; ++skip) {
        if (match_components(pat, pi + 1, path, skip)) return true;
        if (skip == path.size() || (!path[skip].empty() && path[skip][0] == '.')) return false;
      }
    }
    if (ni == path.size() || !match_component(pat[pi], path[ni])) return false;
    ++pi;
    ++ni;
  }
  return ni == path.size();
}

// Keeps a folder name literal inside a pattern: "/data/a*b" becomes "/data/a\*b".
std::string escape_glob(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    if (c == '*' || c == '?' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_components(path_parts(pattern), 0, path_parts(path), 0);
}

std::string AssetScope::resolve(std::string_view path) {
  std::filesystem::path p(path);
  if (!p.is_absolute()) return "";
  std::error_code ec;
  // Follows links along the part that exists, resolves "." and ".." lexically
  // for the rest.
  auto resolved = std::filesystem::weakly_canonical(p, ec);
  if (ec) resolved = p.lexically_normal();
  auto text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void AssetScope::add_application_folders(const Folders& folders) {
  for (const char* pattern : {"$RESOURCE/**", "$APPDATA/.clipboard-images/**", "$APPDATA/.icons/**",
                              "$APPDATA/.app-icons/**", "$APPDATA/.contacts/**"}) {
    // The result is ignored on purpose of the loop's independence: an empty folder drops its own
    // patterns and leaves the others in place.
    add_pattern(pattern, folders);
  }
}

bool AssetScope::add_pattern(std::string_view pattern, const Folders& folders) {
  std::string expanded;
  for (std::size_t i = 0; i < pattern.size();) {
    auto rest = pattern.substr(i);
    if (rest.starts_with("$RESOURCE") || rest.starts_with("$APPDATA")) {
      bool resource = rest.starts_with("$RESOURCE");
      const std::string& folder = resource ? folders.resource : folders.app_data;
      if (folder.empty()) return false;
      // The folder itself may be reached through a link; match its real form.
      expanded += escape_glob(resolve(folder));
      i += resource ? 9 : 8;
    } else {
      expanded += pattern[i++];
    }
  }
  if (expanded.empty() || expanded[0] != '/') return false;
  auto parts = path_parts(expanded);
  if (parts.size() < 2 || parts[1].empty() || parts[1].find_first_of("*?") != std::string_view::npos) return false;
  std::unique_lock lock(mutex_);
  patterns_.push_back(std::move(expanded));
  return true;
}

void AssetScope::grant(std::string_view path) {
  auto resolved = resolve(path);
  if (resolved.empty()) return;
  std::unique_lock lock(mutex_);
  granted_.push_back(std::move(resolved));
}

void AssetScope::revoke(std::string_view path) {
  auto resolved = resolve(path);
  std::unique_lock lock(mutex_);
  // Removes every copy, so one revoke undoes repeated grants of a file. A path that a pattern
  // covers stays allowed.
  std::erase_if(granted_, [&](const std::string& g) { return equal_folded(g, resolved); });
}

bool AssetScope::allows(std::string_view path) const {
  auto resolved = resolve(path);
  if (resolved.empty()) return false;
  std::shared_lock lock(mutex_);
  for (const auto& g : granted_) {
    if (equal_folded(g, resolved)) return true;
  }
  for (const auto& pattern : patterns_) {
    if (glob_match(pattern, resolved)) return true;
  }
  return false;
}

}  // namespace platform::shell
