/*
 * Builds the JSON reply of a process listing from a process table and a map of icons keyed by
 * application name. get_ps_list takes the mutex first, then reads the applications, refreshes the
 * table, sorts row indices and turns each entry into a row through process_item. The table stays
 * in SystemInfo between calls, so callers share one measuring interval when they pass the object
 * system_info returns. Failing to read the applications costs the icons, not the list.
 */
#include "builtins/ps_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "sorvane-common/debug_text.h"

namespace builtins {
namespace {

// The first value of a record's field when it is a text.
const std::string* first_text(const nlohmann::json& record, const char* key) {
  // The result points into `record` and is valid while the record lives unchanged. {"name": ["a",
  // "b"]} and {"name": "a"} both give "a"; an empty array or a number gives null.
  auto field = record.find(key);
  if (field == record.end()) return nullptr;
  const nlohmann::json* value = &*field;
  if (value->is_array()) {
    if (value->empty()) return nullptr;
    value = &value->front();
  }
  return value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::unordered_map<std::string, std::string> icon_map(const ApplicationRecords& applications) {
  std::unordered_map<std::string, std::string> icons;
  auto records = applications();
  if (!records) return icons;
  for (const auto& record : *records) {
    const auto* name = first_text(record, "name");
    const auto* icon = first_text(record, "icon");
    // Assignment replaces an earlier entry, where emplace would keep it.
    if (name && icon) icons[*name] = *icon;
  }
  return icons;
}

std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

SystemInfo& system_info() {
  static SystemInfo info;
  return info;
}

nlohmann::json process_item(const platform::ProcessEntry& process, const std::string& icon) {
  std::string command_line;
  for (const auto& arg : process.args) {
    // Joining with a space loses the argument boundaries: {"a", "b c"} becomes "a b c".
    if (!command_line.empty()) command_line += ' ';
    command_line += sorvane::lossy_utf8(arg);
  }
  // The JSON library throws when it dumps text that is not UTF-8, so a bad name is replaced whole,
  // while path and arguments go through lossy_utf8.
  return nlohmann::json{
      {"name", sorvane::is_valid_utf8(process.name) ? process.name : std::string("unknown process")},
      {"pid", process.pid},
      {"ppid", process.ppid},
      {"hasAppIcon", !icon.empty()},
      {"cpu", one_decimal(process.cpu_percent)},
      {"mem", process.resident_bytes},
      {"killable", true},
      {"killableType", "process"},
      {"path", sorvane::lossy_utf8(process.exe)},
      {"icon", icon},
      {"type", std::move(command_line)},
      {"kind", "binary"},
  };
}

nlohmann::json get_ps_list(SystemInfo& info, const ApplicationRecords& applications, std::chrono::milliseconds wait) {
  // Held until the return, because `processes` refers into the shared table. `applications` runs
  // under the lock too, so it must not call back in here with the same info.
  std::unique_lock lock(info.mutex, std::defer_lock);
  if (!lock.try_lock_for(wait)) {
    return nlohmann::json{
        {"processes", nlohmann::json::array()}, {"system_cpu", 0.0}, {"system_mem", "0.0"}, {"error", kSystemInfoBusy}};
  }
  auto icons = icon_map(applications);
  if (!info.table) info.table.emplace();
  auto& table = *info.table;
  table.refresh();

  const auto& processes = table.processes();
  std::vector<std::size_t> order(processes.size());
  // Indices are sorted because the entries are const here. Resident sizes 5, 9, 5 give the order
  // 1, 0, 2.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return processes[a].resident_bytes > processes[b].resident_bytes;
  });
  nlohmann::json rows = nlohmann::json::array();
  static const std::string kNoIcon;
  for (auto index : order) {
    const auto& process = processes[index];
    auto icon = icons.find(process.name);
    rows.push_back(
        {{"item", process_item(process, icon == icons.end() ? kNoIcon : icon->second)}, {"refIndex", process.pid}});
  }

  nlohmann::json system_cpu = nullptr;
  // Rounds to two decimals: 12.346 becomes 1234.6, then 1235, then 12.35. An infinite or NaN
  // figure leaves the null in place.
  if (double cpu = table.system_cpu_percent(); std::isfinite(cpu)) system_cpu = std::round(cpu * 100) / 100;
  double total = static_cast<double>(table.memory_total_bytes());
  double used = static_cast<double>(table.memory_used_bytes());
  return nlohmann::json{{"processes", std::move(rows)},
                        {"system_cpu", std::move(system_cpu)},
                        {"system_mem", one_decimal(total > 0 ? used / total * 100 : 0)}};
}

}  // namespace builtins
