/*
 * Matches a window to an installed application, lists the folders where desktop entries lie and
 * finds the program a process runs. The matching is pure: it compares facts already gathered and
 * returns a pointer into the caller's vector, valid only while that vector is unchanged. The other
 * two functions read the environment and /proc.
 */
#include "platform/window_apps.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char can
           // hold.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Either part of WM_CLASS equals `text`, ignoring case; empty parts never do.
bool names_class(const WindowFacts& window, std::string_view text) {
  if (text.empty()) return false;
  return (!window.app_class.empty() && same_ignoring_case(window.app_class, text)) ||
         (!window.instance.empty() && same_ignoring_case(window.instance, text));
}

// An id without a dot gives an empty part, which names_class refuses; the whole id has been tried
// by then.
std::string_view last_part(std::string_view id) {
  const auto dot = id.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : id.substr(dot + 1);
}

template <class Rule>
const DesktopEntryFacts* first(const std::vector<DesktopEntryFacts>& entries, Rule rule) {
  for (const auto& entry : entries) {
    if (rule(entry)) return &entry;
  }
  return nullptr;
}

}  // namespace

const DesktopEntryFacts* entry_for_window(const WindowFacts& window, const std::vector<DesktopEntryFacts>& entries) {
  if (!window.gtk_application_id.empty()) {
    if (auto* found = first(entries, [&](const auto& e) { return e.id == window.gtk_application_id; })) return found;
  }
  // Each rule goes through all entries before the next is tried, so a later entry with a matching
  // class beats an earlier one that matches only by id.
  if (auto* found = first(entries, [&](const auto& e) { return names_class(window, e.startup_wm_class); })) {
    return found;
  }
  if (auto* found = first(entries, [&](const auto& e) { return names_class(window, e.id); })) return found;
  if (auto* found = first(entries, [&](const auto& e) { return names_class(window, last_part(e.id)); })) return found;
  if (window.executable.empty()) return nullptr;
  const DesktopEntryFacts* found = nullptr;
  for (const auto& entry : entries) {
    if (entry.executable != window.executable) continue;
    if (found) return nullptr;  // a program several entries run tells nothing
    found = &entry;
  }
  return found;
}

std::vector<std::filesystem::path> desktop_entry_dirs() {
  std::vector<std::filesystem::path> dirs;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A variable that is set but empty counts as unset.
  if (data_home && *data_home) {
    dirs.emplace_back(std::filesystem::path(data_home) / "applications");
  } else if (home && *home) {
    dirs.emplace_back(std::filesystem::path(home) / ".local/share/applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    auto piece = list.substr(0, list.find(':'));
    if (!piece.empty()) dirs.emplace_back(std::filesystem::path(piece) / "applications");
    // Removes the piece and its colon, capped for the last piece, which has none. "a::b" gives
    // "a", an empty piece that is skipped, then "b".
    list.remove_prefix(std::min(list.size(), piece.size() + 1));
  }
  return dirs;
}

std::string process_executable(pid_t pid) {
  if (pid <= 0) return {};
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return {};
  // A program replaced on disk while it runs (an upgrade) reads
  // "<path> (deleted)": the path still names the entry's program.
  std::string text = exe.string();
  if (constexpr std::string_view kDeleted = " (deleted)"; text.ends_with(kDeleted)) {
    text.resize(text.size() - kDeleted.size());
  }
  return text;
}

}  // namespace platform
