#pragma once
// What the end-to-end test programs share: their start under the driver,
// their windows, the application's own pages with its policy and permission
// table, and their run with its one failure line.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "config/app_context.h"
#include "config/page_server.h"
#include "platform/shell/gtk_shell.h"

namespace vantrel::e2e {

// Whether the driver started the program ("--automation"). Driven by a test,
// the program ends with the driver that started it, however that ends, so
// no window process is left holding the test runner's output.
inline bool started_by_driver(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation |= std::string_view(argv[i]) == "--automation";
  if (automation) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  return automation;
}

inline platform::shell::WindowConfig window(std::string label, std::string page, std::string title,
                                            platform::shell::Size size) {
  platform::shell::WindowConfig config;
  config.label = std::move(label);
  config.page = std::move(page);
  config.title = std::move(title);
  config.size = size;
  return config;
}

// The application's identity, its compiled-in pages with its policy, and
// its permission table as the capability check.
inline void serve_application_pages(platform::shell::AppBuilder& builder) {
  auto context = config::generate_app_context();
  builder.identity = context.identity;
  builder.pages = config::page_resolver(context.pages, context.security.csp);
  auto table = std::make_shared<const config::PermissionTable>(std::move(context.permissions));
  builder.capability_check = [table](const platform::shell::CallOrigin& caller, std::string_view key) {
    return config::admits(*table, caller, key);
  };
}

// Runs the application to its end: its exit code, or 1 after one line on
// standard error when it could not run.
inline int run(
    platform::shell::AppBuilder builder, platform::shell::RunEventCallback on_run_event =
                                             [](platform::shell::AppHandle&, const platform::shell::RunEvent&) {}) {
  auto code = platform::shell::run_gtk_application(std::move(builder), std::move(on_run_event));
  if (!code) {
    std::fprintf(stderr, "ERR: Vantrel app failed to run: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}

}  // namespace vantrel::e2e
