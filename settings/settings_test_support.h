#pragma once
// Test support: the settings subsystem installed into a registry of its own,
// over the process-wide test shell, a settings cell and a change registry of
// its own; shared by the tests of one process.
#include "commands/test_services.h"
#include "runtime/test_shell.h"
#include "settings/settings.h"

namespace settings::testing {

struct InstalledSettings {
  commands::testing::TestServices installed{runtime::testing::test_shell(),
                                            [] { runtime::testing::test_shell().exit(0); }};
  commands::CommandRegistry& registry = installed.registry;
  runtime::Services& services = installed.services;
  InstalledSettings() { install_settings(services); }
};

inline InstalledSettings& installed_settings() {
  static auto* installed = new InstalledSettings();
  return *installed;
}

inline commands::CommandRegistry& settings_registry() { return installed_settings().registry; }

// The settings cell the installed commands read and write.
inline application_settings::SettingsCell& settings_cell() { return installed_settings().services.settings; }

}  // namespace settings::testing
