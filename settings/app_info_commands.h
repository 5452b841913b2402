#pragma once
// The page commands about the application itself: its version, the "what's
// new" marker, the restart that finishes an installed update, and the whole
// settings record as JSON. All run on the main thread.
//
// ".noupdate" in the application-data folder: present once "what's new" was
// shown for the installed version; the update flow (runtime/update_flow.h)
// removes it after installing a newer one.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "commands/commands.h"
#include "runtime/services.h"
#include "sorvane-common/result.h"

namespace settings {

// Where the marker lives and how it is made; tests inject failures.
struct WhatsNewMarker {
  std::function<sorvane::Result<std::filesystem::path>()> path;
  std::function<sorvane::Result<void>(const std::filesystem::path&)> create;
};

// ".noupdate" of the application-data folder, created empty.
WhatsNewMarker application_whats_new_marker();

// True when "what's new" is to be shown: the marker is missing (and is then
// created; a failure to create it is printed and still answers true). False
// when it exists, or when its path or its existence cannot be found out
// (printed). Lines go to `out`.
bool check_for_whats_new(const WhatsNewMarker& marker, std::ostream& out);

// "v" followed by the application's version.
std::string vantrel_version_text(const runtime::Services& services);

// Binds get_vantrel_version, get_vantrel_app_info, check_for_whats_new (over
// `marker`), install_update (prints its line, then restarts through the
// shell; never replies) and get_user_settings (the record of
// services.settings as JSON, all keys, under the read lock, waiting; before
// the record is stored the common error reply "APP_SETTINGS not
// initialized").
void bind_app_info_commands(runtime::Services& services, WhatsNewMarker marker = application_whats_new_marker());

}  // namespace settings
