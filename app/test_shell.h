#pragma once
// Test support: APP_HANDLE pointing at a fake shell that lives for the whole
// test process (the cell is set once per process). When another test of the
// process already stored a fake shell there, that one serves.
#include "app/app_handle_cell.h"
#include "platform/shell/fake_shell.h"

namespace app::testing {

inline platform::shell::FakeShell& test_shell() {
  static auto* shell = [] {
    if (auto* held = dynamic_cast<platform::shell::FakeShell*>(app_handle())) return held;
    auto* s = new platform::shell::FakeShell(platform::shell::AppBuilder{});
    APP_HANDLE.set(s);
    return s;
  }();
  return *shell;
}

}  // namespace app::testing
