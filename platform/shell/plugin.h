#pragma once
// A shell plug-in: a named set of commands the pages reach as
// "plugin:<name>|<command>", plus whatever it sets up when the application
// starts.
#include <string>
#include <string_view>

#include "platform/shell/invoke.h"
#include "sorvane-common/result.h"

namespace platform::shell {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The name in "plugin:<name>|<command>".
  virtual std::string name() const = 0;

  // Called once on the main thread, in the order the plug-ins were
  // registered, before any window exists. A failure stops the start.
  virtual sorvane::Result<void> initialize(AppHandle& app) {
    (void)app;
    return sorvane::ok();
  }

  // One page call, on the main thread, after the capability check admitted
  // it. False when the plug-in has no such command (the call is then rejected
  // as not found); true means the request is the plug-in's to answer.
  virtual bool handle(AppHandle& app, std::string_view command, InvokeRequest request) {
    (void)app, (void)command, (void)request;
    return false;
  }
};

}  // namespace platform::shell
