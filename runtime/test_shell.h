#pragma once
// Test support: APP_HANDLE pointing at a fake shell that lives for the whole
// test process (the cell is set once per process). When another test of the
// process already stored a fake shell there, that one serves.
#include <string>
#include <vector>

#include "runtime/app_handle_cell.h"
#include "platform/shell/fake_shell.h"

namespace runtime::testing {

// An application with the release identity and one hidden window of each
// label, all showing `page`.
inline platform::shell::AppBuilder builder_with(std::vector<std::string> labels,
                                                const std::string& page = "index.html") {
  platform::shell::AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  for (auto& label : labels) {
    platform::shell::WindowConfig config;
    config.label = std::move(label);
    config.page = page;
    config.visible = false;
    builder.windows.push_back(config);
  }
  return builder;
}

inline platform::shell::FakeShell& test_shell() {
  static auto* shell = [] {
    if (auto* held = dynamic_cast<platform::shell::FakeShell*>(app_handle())) return held;
    auto* s = new platform::shell::FakeShell(platform::shell::AppBuilder{});
    APP_HANDLE.set(s);
    return s;
  }();
  return *shell;
}

}  // namespace runtime::testing
