#pragma once
// For tests: a Services of the test's own, to hand to an install function or
// a binding under test. It owns a setting-change registry, a command
// registry, a lifecycle, a task pool, the four database cells (unopened: a
// test opens the ones it uses) and a settings cell (unset) unless the test
// names its own; the app handle is the process's test shell unless the test
// names another. The pool is its own so that its end waits for the tasks the
// test started, before the registries they use go (the process-wide pool is
// never waited for).
//
// (Not in runtime/: runtime sits below the databases, the settings and the
// command registry that a Services refers to.)
#include <functional>
#include <utility>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"

namespace commands::testing {

struct TestServices {
  explicit TestServices(
      platform::shell::AppHandle& app = runtime::testing::test_shell(), std::function<void()> quit = [] {})
      : TestServices(app, own_settings, std::move(quit)) {}
  TestServices(
      platform::shell::AppHandle& app, application_settings::SettingsCell& settings, std::function<void()> quit = [] {})
      : services{app, databases, settings, changes, registry, pool, lifecycle, std::move(quit)} {}
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  application_settings::SettingsCell own_settings;
  mdb::ConnectionCell main_db, realm_db, clipboard_db, shortcuts_db;
  mdb::Databases databases{main_db, realm_db, clipboard_db, shortcuts_db};
  application_settings::SettingChanges changes;
  CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::TaskPool pool;
  runtime::Services services;
};

}  // namespace commands::testing
