#include "platform/index_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The fields of /proc/<pid>/stat after the command name, which is in
// parentheses and may itself hold spaces and parentheses: the state is the
// first of them, the start time the twentieth.
constexpr std::size_t kStateField = 0;
constexpr std::size_t kStartTimeField = 19;

std::optional<unsigned long> parse_unsigned(std::string_view text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The whole of a small file of /proc, opened close-on-exec.
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::string> index_folder_owner_name(pid_t pid) {
  const auto read = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!read) return std::nullopt;
  const std::string& stat = *read;
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(name_end + 1));
  std::vector<std::string> fields;
  for (std::string field; fields.size() <= kStartTimeField && rest >> field;) fields.push_back(field);
  if (fields.size() <= kStartTimeField) return std::nullopt;
  // A zombie holds no folder any more: it only waits for its parent.
  if (fields[kStateField] == "Z" || fields[kStateField] == "X") return std::nullopt;
  return std::to_string(pid) + "-" + fields[kStartTimeField];
}

bool index_folder_owner_runs(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos) return false;
  const auto pid = parse_unsigned(std::string_view(name).substr(0, dash));
  if (!pid || *pid == 0 || *pid > static_cast<unsigned long>(INT32_MAX)) return false;
  return index_folder_owner_name(static_cast<pid_t>(*pid)) == name;
}

std::size_t remove_orphaned_index_folders(const fs::path& root) {
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    const auto dash = name.find('-');
    // Only names of our form: anything else is not ours to judge.
    if (dash == std::string::npos || !parse_unsigned(std::string_view(name).substr(0, dash)) ||
        !parse_unsigned(std::string_view(name).substr(dash + 1))) {
      continue;
    }
    if (index_folder_owner_runs(name)) continue;
    std::error_code ignored;
    if (fs::remove_all(entry.path(), ignored) > 0 && !ignored) ++removed;
  }
  return removed;
}

sorvane::Result<fs::path> claim_index_folder(const fs::path& root) {
  SORVANE_TRY(ensure_private_folder(root));
  remove_orphaned_index_folders(root);
  const auto own = index_folder_owner_name(::getpid());
  if (!own) return sorvane::err("cannot read this process's start time from /proc");
  const fs::path folder = root / *own;
  SORVANE_TRY(ensure_private_folder(folder));
  return folder;
}

sorvane::Result<fs::path> index_folder() {
  static std::mutex mutex;
  static pid_t claimed_by = 0;
  static fs::path claimed;
  std::lock_guard lock(mutex);
  if (claimed_by == ::getpid()) {
    // A cleaner of the temporary folder may have removed it meanwhile.
    if (ensure_private_folder(claimed)) return claimed;
  }
  SORVANE_ASSIGN_OR_RETURN(const fs::path temp, paths().private_temp_dir());
  SORVANE_ASSIGN_OR_RETURN(fs::path folder, claim_index_folder(temp / "indexes"));
  claimed_by = ::getpid();
  claimed = folder;
  return folder;
}

}  // namespace platform
