#pragma once
// The process: "exit" with {"code": n} (0 when absent) ends the event loop
// with that code; "restart" starts the program anew in place of this process.
#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;
};

}  // namespace platform::shell::plugins
