#pragma once
// For tests: system actions that record what they were asked and run
// nothing, or run the shell lines for real.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_actions.h"

namespace platform::testing {

class RecordingSystemActions final : public SystemActions {
 public:
  sorvane::Result<ExitStatus> run_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    if (start_error) return sorvane::err(*start_error);
    return status;
  }
  sorvane::Result<void> open(std::string_view target) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    return sorvane::ok();
  }
  sorvane::Result<void> open_settings_panel(const SettingsPanel& panel) override {
    std::lock_guard lock(mutex_);
    panels_.push_back(std::string(panel.gnome.panel) + "|" + std::string(panel.kde.panel));
    if (!panels_open) return sorvane::err(std::string(kNoSettingsPanel));
    return sorvane::ok();
  }
  // Each panel asked for as "<GNOME panel>|<KDE module>".
  std::vector<std::string> panels() const {
    std::lock_guard lock(mutex_);
    return panels_;
  }
  sorvane::Result<std::string> toggle_dark_mode() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("toggle dark mode");
    if (start_error) return sorvane::err(*start_error);
    return std::string("Dark");
  }
  EjectReport eject_disks() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("eject disks");
    return eject_report;
  }
  sorvane::Result<RecordingChange> toggle_screen_recording() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("toggle screen recording");
    if (start_error) return sorvane::err(*start_error);
    recording = !recording;
    return RecordingChange{recording, "/videos/Screen recording.mkv"};
  }
  // The other actions asked for, in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  ExitStatus status{0, std::nullopt};      // what every line ends with
  std::optional<std::string> start_error;  // set: nothing can be started
  bool panels_open = true;                 // false: no settings panel opens
  EjectReport eject_report;                // what eject_disks answers
  bool recording = false;                  // a screen recording runs

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_, opened_, panels_, calls_;
};

}  // namespace platform::testing
