#pragma once
// Test support: the settings subsystem installed into a registry of its own,
// over the process-wide test shell, the process-wide settings record and a
// change registry of its own; shared by the tests of one process.
#include <functional>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "settings/settings.h"

namespace settings::testing {

struct InstalledSettings {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{runtime::testing::test_shell(),
                             databases,
                             application_settings::APP_SETTINGS,
                             changes,
                             registry,
                             runtime::blocking_pool(),
                             lifecycle,
                             [] { runtime::testing::test_shell().exit(0); }};
  InstalledSettings() { install_settings(services); }
};

inline InstalledSettings& installed_settings() {
  static auto* installed = new InstalledSettings();
  return *installed;
}

inline commands::CommandRegistry& settings_registry() { return installed_settings().registry; }

}  // namespace settings::testing
