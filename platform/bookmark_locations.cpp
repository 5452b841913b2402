/*
 * Maps a browser key to the places its bookmarks may lie, finds which of them exist, and reads or
 * copies files from there. bookmark_location only builds paths and never looks at the disk; a path
 * holding "*" becomes real files through expand_profile_pattern. read_regular_file and
 * copy_file_exclusive open first and then check the open descriptor, so the file checked is the
 * file read. PrivateTempFolder supplies a folder for copies and removes it when it goes. Opening,
 * reading and copying report failures as text, while the pattern expansion treats them as no
 * match.
 */
#include "platform/bookmark_locations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

struct LocationRow {
  std::string_view key;
  BookmarkFormat format;
  // Relative to the home folder, macOS first.
  std::vector<std::string_view> paths;
};

// Built on the first call and never freed, so the returned reference stays good even while other
// static objects are being destroyed at exit.
const std::vector<LocationRow>& location_table() {
  using enum BookmarkFormat;
  static const auto* rows = new std::vector<LocationRow>{
      {"safari", SafariPropertyList, {"Library/Safari/Bookmarks.plist"}},
      {"chrome",
       ChromiumJson,
       {"Library/Application Support/Google/Chrome/*/Bookmarks", ".config/google-chrome/*/Bookmarks"}},
      {"brave",
       ChromiumJson,
       {"Library/Application Support/BraveSoftware/Brave-Browser/*/Bookmarks",
        ".config/BraveSoftware/Brave-Browser/*/Bookmarks"}},
      {"edge",
       ChromiumJson,
       {"Library/Application Support/Microsoft Edge/*/Bookmarks", ".config/microsoft-edge/*/Bookmarks"}},
      {"vivaldi", ChromiumJson, {"Library/Application Support/Vivaldi/*/Bookmarks", ".config/vivaldi/*/Bookmarks"}},
      // Opera keeps its one profile in its own folder here.
      {"opera",
       ChromiumJson,
       {"Library/Application Support/com.operasoftware.Opera/*/Bookmarks", ".config/opera/Bookmarks"}},
      {"helium",
       ChromiumJson,
       {"Library/Application Support/net.imput.helium/*/Bookmarks", ".config/net.imput.helium/*/Bookmarks"}},
      // Chromium's bookmarks are not indexed; its profiles hold its open tabs.
      {"chromium",
       ChromiumJson,
       {".config/chromium/*/Bookmarks", "snap/chromium/common/chromium/*/Bookmarks",
        ".var/app/org.chromium.Chromium/config/chromium/*/Bookmarks"}},
      // Then the snap's and the Flatpak's own folders.
      {"firefox",
       Places,
       {"Library/Application Support/Firefox/Profiles", ".mozilla/firefox", "snap/firefox/common/.mozilla/firefox",
        ".var/app/org.mozilla.firefox/.mozilla/firefox"}},
      {"zen", Places, {"Library/Application Support/zen/Profiles", ".zen"}},
  };
  return *rows;
}

// Callers pass errno inside the return expression, so it is read before the destructors of their
// locals run and can change it.
sorvane::Err<std::string> os_error(int error_number) { return sorvane::err(os_error_text(error_number)); }

}  // namespace

std::optional<BookmarkLocation> bookmark_location(std::string_view key, const fs::path& home) {
  for (const auto& row : location_table()) {
    if (row.key != key) continue;
    BookmarkLocation location{row.format, {}};
    // Table paths must stay relative: "/" with an absolute right side would drop `home`. With home
    // "/h", ".zen" becomes "/h/.zen".
    for (auto relative : row.paths) location.paths.push_back(home / relative);
    return location;
  }
  return std::nullopt;
}

std::vector<fs::path> expand_profile_pattern(const fs::path& pattern) {
  fs::path before, after;
  bool starred = false;
  for (const auto& part : pattern) {
    if (!starred && part == "*") {
      starred = true;
    } else {
      (starred ? after : before) /= part;
    }
  }
  std::error_code ec;
  if (!starred) return fs::exists(pattern, ec) ? std::vector{pattern} : std::vector<fs::path>{};
  std::vector<std::string> names;
  // A missing or unreadable folder sets `ec`, so the loop never starts and the result is empty. An
  // error midway ends the loop but keeps the names gathered so far.
  for (fs::directory_iterator it(before, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (!name.starts_with('.')) names.push_back(std::move(name));
  }
  // Directory order is unspecified, so sorting makes the result repeatable. Bytes are compared,
  // not numbers: "Profile 10" comes before "Profile 2".
  std::sort(names.begin(), names.end());
  std::vector<fs::path> found;
  for (const auto& name : names) {
    // Appending an empty path would add a trailing slash, hence the separate case for a pattern
    // ending in "*".
    fs::path candidate = after.empty() ? before / name : before / name / after;
    // Plain files beside the profile folders drop out here too, since nothing can exist beneath
    // them.
    if (fs::exists(candidate, ec)) found.push_back(std::move(candidate));
  }
  return found;
}

sorvane::Result<std::string> read_regular_file(const fs::path& path) {
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, so the type check
  // below is reached. O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return os_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return sorvane::err("not a regular file");
  std::string bytes;
  // The size is only a hint for the allocation; the loop reads until end of file, even if the file
  // has grown since.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

sorvane::Result<PrivateTempFolder> PrivateTempFolder::create(std::string_view prefix) {
  // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the real folder name.
  std::string pattern = (paths().temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return os_error(errno);
  return PrivateTempFolder(fs::path(pattern));
}

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has no guaranteed value; clearing it leaves exactly one object that removes
  // the folder.
  other.path_.clear();
}

PrivateTempFolder::~PrivateTempFolder() {
  if (path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

sorvane::Result<void> copy_file_exclusive(const fs::path& from, const fs::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in) return os_error(errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return sorvane::err("not a regular file");
  // Opened only after the source has passed its checks, so a refused source leaves no empty file
  // behind. O_CREAT with O_EXCL fails on any existing name, a dangling link included.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return os_error(errno);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) return sorvane::ok();
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (!write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) return os_error(errno);
  }
}

}  // namespace platform
