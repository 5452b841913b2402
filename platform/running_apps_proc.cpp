/*
 * Finds running bundles by walking the numbered folders of the proc folder. Each process of the
 * current user has its exe link resolved and handed to the describer, and the processes of one
 * bundle are folded into one entry. Launch times are computed from two proc files, and a value
 * that is missing or malformed there gives no time rather than an error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/running_apps.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whole text must be one number: empty text, a sign, trailing characters or a value beyond 64
// bits give none.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The boot time: the "btime" line of /proc/stat, in seconds since the epoch.
std::optional<std::uint64_t> boot_time(const fs::path& proc) {
  auto stat = read_file(proc / "stat");
  if (!stat) return std::nullopt;
  std::istringstream lines(*stat);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("btime ")) return parse_u64(line.substr(6));
  }
  return std::nullopt;
}

// The start time (field 22 of /proc/<pid>/stat) in clock ticks after boot.
// The command name (field 2) may hold blanks and parentheses, so the fields
// are counted from the last ")".
std::optional<std::uint64_t> start_ticks(const fs::path& process) {
  auto stat = read_file(process / "stat");
  if (!stat) return std::nullopt;
  // For "42 (a) b) S 1" the last parenthesis is the one after b, so the fields counted begin at S.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  // After ")" come field 3 (state) onwards: field 22 is the 20th.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  return parse_u64(field);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> process_start_time(long pid, const fs::path& proc) {
  const auto btime = boot_time(proc);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const auto start = start_ticks(proc / std::to_string(pid));
  if (!start || !btime || ticks <= 0) return std::nullopt;
  // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 per second give
  // 123450 ms, where dividing first would give 123000.
  const auto ms = static_cast<std::int64_t>(*btime) * 1000 + static_cast<std::int64_t>(*start) * 1000 / ticks;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

sorvane::Result<std::vector<RunningApplication>> ProcRunningApplications::list() {
  std::vector<std::pair<long, fs::path>> processes;
  std::error_code ec;
  for (fs::directory_iterator it(proc_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    processes.emplace_back(std::stol(name), it->path());
  }
  // Folder order is not guaranteed, so the pairs are sorted by their number, which puts 9 before
  // 10.
  std::sort(processes.begin(), processes.end());

  const uid_t me = ::getuid();
  std::vector<RunningApplication> apps;
  std::map<std::string, std::size_t> by_bundle;  // bundle path -> index in apps
  for (const auto& [pid, folder] : processes) {
    struct stat owner;
    // A process may end after the walk has seen it; its folder is then gone and it is skipped.
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != me) continue;
    std::error_code link_error;
    const fs::path exe = fs::read_symlink(folder / "exe", link_error);
    if (link_error || exe.empty()) continue;
    auto bundle = describe_(exe);
    if (!bundle) continue;
    const auto launched = process_start_time(pid, proc_);
    // A further process of a known bundle adds no entry. It only fills in a missing launch time or
    // replaces a later one, and the entry keeps its place.
    if (auto seen = by_bundle.find(bundle->path); seen != by_bundle.end()) {
      auto& earlier = apps[seen->second].launched;
      if (launched && (!earlier || *launched < *earlier)) earlier = launched;
      continue;
    }
    // The index is that of the entry appended next, and the path is copied as the key here because
    // the following statement moves it away.
    by_bundle.emplace(bundle->path, apps.size());
    apps.push_back({.name = std::move(bundle->name),
                    .bundle_id = std::move(bundle->bundle_id),
                    .bundle_path = std::move(bundle->path),
                    .launched = launched});
  }
  return apps;
}

}  // namespace platform
