#pragma once
// Test support: a registry with the settings commands bound, shared by the
// tests of one process.
#include "commands/commands.h"
#include "settings/settings_commands.h"

namespace settings::testing {

inline commands::CommandRegistry& settings_registry() {
  static auto* registry = [] {
    auto* r = new commands::CommandRegistry();
    bind_settings_commands(*r);
    return r;
  }();
  return *registry;
}

}  // namespace settings::testing
