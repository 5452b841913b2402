/*
 * Builds a list of processes from a proc tree and turns successive readings of its tick counters
 * into CPU percentages. A refresh gathers the numeric folder names, reads the machine's counters,
 * fills one entry per pid from that pid's files, and ends with the memory figures. The tick counts
 * of the machine and of each pid are carried from one refresh to the next, and are replaced only
 * after the new percentages no longer need the old ones.
 */
#include "platform/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// The kernel cuts a process's name to this many bytes.
constexpr std::size_t kNameLimit = 15;

// Reads a whole small /proc file into `out` (cleared first); false when it
// cannot be opened (the process ended meanwhile).
bool read_proc_entry(const std::string& path, std::string& out) {
  out.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // `out` may then hold the part read so far.
    if (got < 0) return false;
    if (got == 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// Parses the leading decimal digits and ignores what follows. Text without a leading digit, or a
// number too large for 64 bits, gives 0, since from_chars leaves `value` alone on failure.
std::uint64_t to_number(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The blank-separated fields of `text`.
std::vector<std::string_view> fields(std::string_view text) {
  // These views point into the caller's text and hold only while that string is neither changed
  // nor freed.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace

ProcessTable::ProcessTable(std::filesystem::path proc_root)
    : root_(std::move(proc_root)),
      page_size_(::sysconf(_SC_PAGESIZE)),
      cpu_count_(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))) {
  // The baseline the first refresh measures from.
  refresh();
  // The pass above compared with zeroed counters, so its CPU figure is dropped along with the
  // rows. The ticks in last_cpu_ and last_ticks_ stay, and so do the memory figures.
  processes_.clear();
  system_cpu_ = 0;
}

ProcessTable::CpuTimes ProcessTable::read_cpu_times() const {
  std::string text;
  CpuTimes times;
  if (!read_proc_entry(root_ / "stat", text)) return times;
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  auto parts = fields(line);
  // cpu user nice system idle iowait irq softirq steal (guests are inside user)
  for (std::size_t i = 1; i < parts.size() && i <= 8; ++i) {
    auto value = to_number(parts[i]);
    times.total += value;
    // Waiting for I/O (field 5) counts as idle time too.
    if (i == 4 || i == 5) times.idle += value;
  }
  return times;
}

void ProcessTable::read_memory() {
  std::string text;
  // On failure the figures of the previous refresh stay.
  if (!read_proc_entry(root_ / "meminfo", text)) return;
  std::uint64_t total = 0, available = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto line = rest.substr(0, rest.find('\n'));
    // Drops the newline as well; min covers a last line without one, where size() + 1 would run
    // past the end.
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    auto parts = fields(line);
    if (parts.size() < 2) continue;
    if (parts[0] == "MemTotal:") total = to_number(parts[1]) * 1024;
    if (parts[0] == "MemAvailable:") available = to_number(parts[1]) * 1024;
  }
  memory_total_ = total;
  memory_used_ = total > available ? total - available : 0;
}

void ProcessTable::refresh() {
  std::vector<pid_t> pids;
  if (DIR* dir = ::opendir(root_.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      pid_t pid = 0;
      std::string_view name(entry->d_name);
      auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
      // The whole name must be a number: "self" fails at once, and "12x" leaves a character over.
      if (error == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
    }
    ::closedir(dir);
  }
  std::sort(pids.begin(), pids.end());

  // Needed before the loop, which divides by the interval. With 4 CPUs and 400 ticks passed, the
  // interval is 100, so a process that used 50 ticks gets 50 percent; several busy threads can
  // take one above 100.
  CpuTimes cpu = read_cpu_times();
  // One CPU's ticks in the interval: the per-process share is of one CPU.
  double interval = static_cast<double>(cpu.total - std::min(cpu.total, last_cpu_.total)) / cpu_count_;

  // Built anew, so that pids that have ended drop out when it replaces last_ticks_.
  std::unordered_map<pid_t, Ticks> ticks;
  ticks.reserve(pids.size());
  processes_.clear();
  processes_.reserve(pids.size());
  std::string text, folder;
  for (pid_t pid : pids) {
    folder = (root_ / std::to_string(pid)).string();
    if (!read_proc_entry(folder + "/stat", text)) continue;
    // pid (name) state ppid ...: the name may hold blanks and parentheses.
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = pid;
    process.name = text.substr(open + 1, close - open - 1);
    auto rest = fields(std::string_view(text).substr(close + 1));
    // rest[0] is field 3 (state): ppid 4, utime 14, stime 15, starttime 22.
    if (rest.size() < 20) continue;
    process.ppid = static_cast<pid_t>(to_number(rest[1]));
    // Field n of the file is rest[n - 3], so start time 22 is rest[19].
    Ticks now{to_number(rest[19]), to_number(rest[11]) + to_number(rest[12])};
    // A share needs an earlier reading of the same process: a new or reused pid stays at 0.
    if (auto last = last_ticks_.find(pid);
        last != last_ticks_.end() && last->second.start_time == now.start_time && interval > 0) {
      process.cpu_percent =
          static_cast<float>(static_cast<double>(now.used - std::min(now.used, last->second.used)) / interval * 100);
    }
    ticks.emplace(pid, now);

    if (read_proc_entry(folder + "/statm", text)) {
      auto parts = fields(text);
      if (parts.size() > 1) process.resident_bytes = to_number(parts[1]) * static_cast<std::uint64_t>(page_size_);
    }
    char link[4096];
    ssize_t length = ::readlink((folder + "/exe").c_str(), link, sizeof link);
    // readlink adds no terminating NUL, so its length sets the end.
    if (length > 0) process.exe.assign(link, static_cast<std::size_t>(length));
    if (read_proc_entry(folder + "/cmdline", text)) {
      std::size_t at = 0;
      while (at < text.size()) {
        auto end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        process.args.push_back(text.substr(at, end - at));
        // Steps over the NUL that ends each argument, so the last one adds no empty entry, while
        // an empty argument between two others is kept.
        at = end + 1;
      }
    }
    // Only a name of exactly 15 bytes can have been cut.
    if (process.name.size() == kNameLimit && !process.exe.empty()) {
      auto file = std::filesystem::path(process.exe).filename().string();
      if (file.size() > kNameLimit && file.starts_with(process.name)) process.name = std::move(file);
    }
    processes_.push_back(std::move(process));
  }
  last_ticks_ = std::move(ticks);

  // A counter lower than last time counts as no progress instead of wrapping round.
  std::uint64_t total = cpu.total - std::min(cpu.total, last_cpu_.total);
  std::uint64_t idle = cpu.idle - std::min(cpu.idle, last_cpu_.idle);
  // With 400 ticks passed and 300 of them idle, this gives 25 percent.
  system_cpu_ = total > 0 ? static_cast<float>(static_cast<double>(total - std::min(total, idle)) / total * 100) : 0;
  last_cpu_ = cpu;
  read_memory();
}

}  // namespace platform
