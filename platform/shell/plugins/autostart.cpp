/*
 * Switches start at login on and off by writing or removing one desktop entry, whose presence is
 * the only state. The plug-in fixes the name, program and arguments in initialize(), which must
 * succeed before handle() or autostart() dereferences the optional. Page commands then map onto
 * the entry's operations, and their errors become rejections.
 */
#include "platform/shell/plugins/autostart.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/plugins/desktop_entry.h"

namespace platform::shell::plugins {

Autostart::Autostart(std::string app_name, std::filesystem::path program, std::vector<std::string> args)
    : app_name_(std::move(app_name)), program_(std::move(program)), args_(std::move(args)) {}

sorvane::Result<std::filesystem::path> Autostart::entry_path() const {
  auto config = xdg_config_home();
  if (!config) return config;
  return *config / "autostart" / (app_name_ + ".desktop");
}

sorvane::Result<void> Autostart::enable() const {
  SORVANE_ASSIGN_OR_RETURN(auto path, entry_path());
  // The Exec line is built before the disk is touched, so a failure here leaves no new directory
  // or file behind.
  SORVANE_ASSIGN_OR_RETURN(auto exec, exec_line(program_, args_));
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + app_name_ + "\nExec=" + exec +
                      "\nTerminal=false\nStartupNotify=false\nX-GNOME-Autostart-enabled=true\n";
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return sorvane::err("cannot create " + path.parent_path().string() + ": " + error.message());
  return write_file_atomically(path, entry, 0644);
}

sorvane::Result<void> Autostart::disable() const {
  SORVANE_ASSIGN_OR_RETURN(auto path, entry_path());
  std::error_code error;
  // A missing file makes remove() return false without setting error, so disabling twice succeeds.
  std::filesystem::remove(path, error);
  if (error) return sorvane::err("cannot remove " + path.string() + ": " + error.message());
  return sorvane::ok();
}

sorvane::Result<bool> Autostart::is_enabled() const {
  SORVANE_ASSIGN_OR_RETURN(auto path, entry_path());
  std::error_code error;
  bool present = std::filesystem::is_regular_file(path, error);
  // A missing file or parent directory may be reported through error as well; that means "not
  // enabled", so only other errors fail the query.
  if (error && error != std::errc::no_such_file_or_directory) return sorvane::err(error.message());
  return present;
}

sorvane::Result<void> AutostartPlugin::initialize(AppHandle& app) {
  std::filesystem::path program;
  if (options_.program) {
    program = *options_.program;
  } else {
    SORVANE_ASSIGN_OR_RETURN(auto self, current_program());
    program = self;
  }
  autostart_.emplace(options_.app_name.value_or(app.identity().name), std::move(program), options_.args);
  return sorvane::ok();
}

bool AutostartPlugin::handle(AppHandle&, std::string_view command, InvokeRequest request) {
  auto& reply = *request.reply;
  if (command == "enable" || command == "disable") {
    auto done = command == "enable" ? autostart_->enable() : autostart_->disable();
    // Success carries no value, so the page's call resolves with JSON null.
    done ? reply.resolve(nullptr) : reply.reject(done.error());
    return true;
  }
  if (command == "is_enabled") {
    auto enabled = autostart_->is_enabled();
    enabled ? reply.resolve(*enabled) : reply.reject(enabled.error());
    return true;
  }
  return false;
}

}  // namespace platform::shell::plugins
