#pragma once
// The process list of the launcher's kill view.
//
// The system information (a process table of /proc, platform/process_table.h)
// is made on first use and kept, behind a mutex that serialises the calls;
// CPU figures cover the time since the previous call. A caller that cannot
// have the mutex within `wait` gets the busy reply:
//   {"error": "System info temporarily unavailable", "processes": [],
//    "system_cpu": 0.0, "system_mem": "0.0"}
// Otherwise {"processes": [{"item": <process>, "refIndex": pid}, ...],
// "system_cpu": <percent, two decimals, null when not finite>,
// "system_mem": "<used / total percent, one decimal>"}, the rows ordered by
// resident memory, largest first, ties in pid order. A process named like an
// indexed application carries that application's icon (the later record
// wins; a record without a text name and icon is skipped).
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process_table.h"
#include "sorvane-common/result.h"

namespace builtins {

inline constexpr const char* kSystemInfoBusy = "System info temporarily unavailable";

struct SystemInfo {
  std::timed_mutex mutex;
  std::optional<platform::ProcessTable> table;  // made on first use, under the mutex
};

// The program's.
SystemInfo& system_info();

// The indexed applications, each {field: [values]}.
using ApplicationRecords = std::function<sorvane::Result<std::vector<nlohmann::json>>()>;

nlohmann::json get_ps_list(SystemInfo& info, const ApplicationRecords& applications,
                           std::chrono::milliseconds wait = std::chrono::seconds(1));

// One process as its row's item.
nlohmann::json process_item(const platform::ProcessEntry& process, const std::string& icon);

}  // namespace builtins
