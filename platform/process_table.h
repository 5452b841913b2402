#pragma once
// A snapshot of the running processes read from /proc, refreshed in place.
//
// Each refresh reads, per process, stat (name, parent, CPU ticks), statm
// (resident pages), the exe link and cmdline, then /proc/stat (the CPU
// counters) and /proc/meminfo. CPU figures cover the time since the previous
// refresh; the first refresh measures from when the table was made.
//
// Names: the kernel keeps 15 bytes of a process's name; a name cut there is
// replaced by the executable's file name when that begins with it.
//
// Memory load: (MemTotal - MemAvailable) / MemTotal. Raw bytes are kept as
// the kernel gives them (names, paths and arguments need not be UTF-8).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;                 // 0 when the process has no parent
  std::string name;               // bytes
  std::string exe;                // the executable's path; empty when unreadable
  std::vector<std::string> args;  // the command line; empty for kernel threads
  std::uint64_t resident_bytes = 0;
  float cpu_percent = 0;  // of one CPU, over the last interval
};

class ProcessTable {
 public:
  explicit ProcessTable(std::filesystem::path proc_root = "/proc");

  // Re-reads every process (in ascending pid order), then the CPU and the
  // memory counters.
  void refresh();

  const std::vector<ProcessEntry>& processes() const { return processes_; }
  // The whole system's CPU use in percent over the last interval (all CPUs
  // together: 100 is every CPU busy).
  float system_cpu_percent() const { return system_cpu_; }
  std::uint64_t memory_total_bytes() const { return memory_total_; }
  std::uint64_t memory_used_bytes() const { return memory_used_; }

 private:
  struct CpuTimes {
    std::uint64_t total = 0;
    std::uint64_t idle = 0;
  };
  struct Ticks {
    std::uint64_t start_time = 0;  // tells a reused pid from the old process
    std::uint64_t used = 0;        // utime + stime
  };

  CpuTimes read_cpu_times() const;
  void read_memory();

  std::filesystem::path root_;
  long page_size_;
  unsigned cpu_count_;
  CpuTimes last_cpu_;
  std::unordered_map<pid_t, Ticks> last_ticks_;
  std::vector<ProcessEntry> processes_;
  float system_cpu_ = 0;
  std::uint64_t memory_total_ = 0;
  std::uint64_t memory_used_ = 0;
};

}  // namespace platform
