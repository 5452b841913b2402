#include "platform/start_times.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "sorvane-common/thread_safety.h"

namespace platform {
namespace {

struct Kept {
  std::string name;
  double ms = -1;  // negative while the step runs
};

std::atomic<bool> g_on{false};
sorvane::Mutex g_mutex;
std::vector<Kept> g_steps GUARDED_BY(g_mutex);

// The names of this thread's steps that run, outermost first.
thread_local std::vector<std::string> t_open;

std::string qualified_step_name(std::string_view name) {
  std::string full;
  for (const auto& outer : t_open) full.append(outer).append("/");
  return full.append(name);
}

std::size_t begin_step(std::string name) {
  sorvane::MutexLock lock(g_mutex);
  g_steps.push_back({std::move(name), -1});
  return g_steps.size() - 1;
}

void end_step(std::size_t slot, double ms) {
  sorvane::MutexLock lock(g_mutex);
  if (slot < g_steps.size()) g_steps[slot].ms = ms;
}

double ms_of(std::chrono::steady_clock::duration took) {
  return std::chrono::duration<double, std::milli>(took).count();
}

}  // namespace

void configure_start_times() {
  const char* value = std::getenv(kStartTimesVariable);
  set_start_times_on(value && *value && std::string_view(value) != "0");
}

bool start_times_on() { return g_on.load(std::memory_order_relaxed); }

void set_start_times_on(bool on) {
  sorvane::MutexLock lock(g_mutex);
  g_steps.clear();
  g_on.store(on, std::memory_order_relaxed);
}

StartStep::StartStep(std::string_view name) {
  if (!start_times_on()) return;
  slot_ = begin_step(qualified_step_name(name));
  t_open.emplace_back(name);
  began_ = std::chrono::steady_clock::now();
}

StartStep::~StartStep() {
  if (!slot_) return;
  end_step(*slot_, ms_of(std::chrono::steady_clock::now() - began_));
  t_open.pop_back();
}

void record_start_step(std::string_view name, double ms) {
  if (start_times_on()) end_step(begin_step(qualified_step_name(name)), ms);
}

std::optional<double> ms_since_process_creation() {
  // Field 22 of the process's stat line: its start in clock ticks since the
  // boot, on the clock CLOCK_BOOTTIME reads. The command name (field 2) may
  // hold spaces and parentheses: the fields after it follow its last ")".
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 22) {
      start_ticks = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  const long per_second = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  if (start_ticks == 0 || per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return now_ms - static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(per_second);
}

std::string take_start_times_line() {
  if (!start_times_on()) return {};
  const auto total = ms_since_process_creation();
  sorvane::MutexLock lock(g_mutex);
  // The start is over: later steps are not kept.
  if (!g_on.exchange(false, std::memory_order_relaxed)) return {};
  std::string line = kStartTimesPrefix;
  const auto add = [&line](const std::string& name, double ms) {
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", ms);
    if (line.size() > std::string_view(kStartTimesPrefix).size()) line += "; ";
    line += name + "=" + figure;
  };
  // A step still running (a thread's, begun during the start) is left out.
  for (const auto& step : g_steps) {
    if (step.ms >= 0) add(step.name, step.ms);
  }
  if (total) add("to ready", *total);
  g_steps.clear();
  return line;
}

}  // namespace platform
