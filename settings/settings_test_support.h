#pragma once
// Test support: the settings subsystem installed into a registry of its own,
// over the process-wide test shell, the process-wide settings record and a
// change registry of its own; shared by the tests of one process.
#include "commands/test_services.h"
#include "runtime/test_shell.h"
#include "settings/settings.h"

namespace settings::testing {

struct InstalledSettings {
  commands::testing::TestServices installed{runtime::testing::test_shell(), application_settings::APP_SETTINGS,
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

}  // namespace settings::testing
