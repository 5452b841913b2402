#pragma once
// The applications running now, as the launcher offers them to be quit.
//
// On the Linux desktop an application runs when a window of it is on the
// desktop and a desktop entry names that window (platform/window_apps.h):
// it is listed by its desktop id, its entry's localized Name and the
// entry's path, launched when its window's process started. Windows of this
// process and windows no entry names are left out.
//
// A bundle ("<name>.app" folder) whose executable
// runs as a process of the current user: /proc is walked, a process counts
// when its executable lies inside a bundle that the caller's describer
// names, and a bundle run by several processes is listed once, launched
// when its earliest process started (its start time in /proc/<pid>/stat
// after the boot time in /proc/stat). Processes are taken in pid order.
// Linux has no activation policy: every listed application is regular.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

struct RunningApplication {
  std::string name;         // the application's localized name; empty: none
  std::string bundle_id;    // empty: none
  std::string bundle_path;  // empty: no bundle
  std::optional<std::chrono::system_clock::time_point> launched = {};
  ActivationPolicy policy = ActivationPolicy::Regular;
};

class RunningApplications {
 public:
  virtual ~RunningApplications() = default;
  // The running applications in the system's order; an error when reading
  // them broke off part-way.
  virtual sorvane::Result<std::vector<RunningApplication>> list() = 0;
};

// What a bundle says of itself: nothing when the executable lies in no
// bundle, or the bundle gives no name or no identifier.
struct BundleDescription {
  std::string path;  // the bundle folder
  std::string name;
  std::string bundle_id;
};
using BundleDescriber = std::function<std::optional<BundleDescription>(const std::filesystem::path& executable)>;

// When process `pid` started, from its start time in /proc/<pid>/stat after
// the boot time in /proc/stat; none when either cannot be read.
std::optional<std::chrono::system_clock::time_point> process_start_time(long pid,
                                                                        const std::filesystem::path& proc = "/proc");

// The /proc reader. `proc` is the proc folder (tests may point elsewhere).
class ProcRunningApplications : public RunningApplications {
 public:
  explicit ProcRunningApplications(BundleDescriber describe, std::filesystem::path proc = "/proc")
      : describe_(std::move(describe)), proc_(std::move(proc)) {}
  sorvane::Result<std::vector<RunningApplication>> list() override;

 private:
  BundleDescriber describe_;
  std::filesystem::path proc_;
};

class FrontWindows;

// The desktop's: the applications with a window (`windows`, in the window
// manager's order), then the bundles `bundles` lists that are not among
// them. A failing bundle list fails the whole.
class DesktopRunningApplications : public RunningApplications {
 public:
  DesktopRunningApplications(FrontWindows& windows, RunningApplications& bundles,
                             std::vector<std::filesystem::path> entry_dirs = {})
      : windows_(windows), bundles_(bundles), entry_dirs_(std::move(entry_dirs)) {}
  sorvane::Result<std::vector<RunningApplication>> list() override;

 private:
  FrontWindows& windows_;
  RunningApplications& bundles_;
  std::vector<std::filesystem::path> entry_dirs_;  // empty: the desktop's
};

// A fixed list for tests; `fail` makes list() break off with that reason.
class FakeRunningApplications : public RunningApplications {
 public:
  std::vector<RunningApplication> apps;
  std::optional<std::string> fail;
  sorvane::Result<std::vector<RunningApplication>> list() override {
    if (fail) return sorvane::err(*fail);
    return apps;
  }
};

}  // namespace platform
