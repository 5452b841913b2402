#pragma once
// The login item: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<app name>.desktop, that starts the program with
// the configured arguments (the application passes "--autostart").
//
// Commands: "enable", "disable", "is_enabled" (a boolean).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

struct AutostartOptions {
  std::vector<std::string> args = {};
  // Defaults: the application's name and the running program.
  std::optional<std::string> app_name = {};
  std::optional<std::filesystem::path> program = {};
};

class Autostart {
 public:
  Autostart(std::string app_name, std::filesystem::path program, std::vector<std::string> args);

  sorvane::Result<std::filesystem::path> entry_path() const;
  sorvane::Result<void> enable() const;
  sorvane::Result<void> disable() const;  // no entry is not an error
  sorvane::Result<bool> is_enabled() const;

 private:
  std::string app_name_;
  std::filesystem::path program_;
  std::vector<std::string> args_;
};

class AutostartPlugin : public Plugin {
 public:
  explicit AutostartPlugin(AutostartOptions options) : options_(std::move(options)) {}

  std::string name() const override { return "autostart"; }
  sorvane::Result<void> initialize(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;

  // Set once initialised.
  const Autostart& autostart() const { return *autostart_; }

 private:
  AutostartOptions options_;
  std::optional<Autostart> autostart_;
};

}  // namespace platform::shell::plugins
