#pragma once
// Test support: APP_HANDLE pointing at a fake shell that lives for the whole
// test process (the cell is set once per process).
#include "app/app_handle_cell.h"
#include "platform/shell/fake_shell.h"

namespace app::testing {

inline platform::shell::FakeShell& test_shell() {
  static auto* shell = [] {
    auto* s = new platform::shell::FakeShell(platform::shell::AppBuilder{});
    APP_HANDLE.set(s);
    return s;
  }();
  return *shell;
}

}  // namespace app::testing
