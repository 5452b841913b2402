/*
 * Merges two sources into one list: windows matched to their desktop entries, then the bundles.
 * One set of ids spans both passes, so when both know an id the window's version is kept.
 */
#include <set>
#include <utility>

#include "platform/front_window.h"
#include "platform/running_apps.h"
#include "platform/window_apps.h"

namespace platform {

sorvane::Result<std::vector<RunningApplication>> DesktopRunningApplications::list() {
  auto bundles = bundles_.list();
  if (!bundles) return bundles.take_err();
  const auto entries = desktop_entry_facts(entry_dirs_);
  std::vector<RunningApplication> apps;
  std::set<std::string> listed;
  for (const auto& app : windows_.running()) {
    // Further windows of a listed application are skipped, so its launch time comes from the first
    // window in the manager's order.
    if (app.desktop_id.empty() || is_this_process(app) || listed.count(app.desktop_id)) continue;
    for (const auto& entry : *entries) {
      if (entry.id != app.desktop_id) continue;
      apps.push_back({.name = entry.localized_name.empty() ? entry.name : entry.localized_name,
                      .bundle_id = entry.id,
                      .bundle_path = entry.path.string(),
                      .launched = app.pid ? process_start_time(*app.pid) : std::nullopt});
      listed.insert(entry.id);
      break;
    }
  }
  for (auto& bundle : *bundles) {
    if (listed.insert(bundle.bundle_id).second) apps.push_back(std::move(bundle));
  }
  return apps;
}

}  // namespace platform
