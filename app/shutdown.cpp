#include "app/shutdown.h"

#include "app/app_handle_cell.h"
#include "app/settings_file.h"
#include "platform/program_stop.h"

namespace app {
namespace {

platform::shell::AppHandle& handle_or_stop() {
  auto* app = app_handle();
  if (!app) platform::stop_program("APP_HANDLE not initialized");
  return *app;
}

}  // namespace

bool save_settings_for_quit(const QuitOptions& options) {
  auto path = settings_file_path();
  if (!path) {
    *options.out << "Error locating Settings file during shutdown. Quitting without saving ..." << std::endl;
    return false;
  }
  const auto saved = save_current_settings(*path);
  switch (saved.outcome) {
    case SaveOutcome::Saved:
      *options.out << "Vantrel Settings saved successfully" << std::endl;
      break;
    case SaveOutcome::NotInitialized:
      platform::stop_program(saved.error);
    case SaveOutcome::WriteFailed:
      *options.err << "Failed to write settings to disk: " << saved.error << std::endl;
      break;
    case SaveOutcome::SerializeFailed:
    case SaveOutcome::Busy:  // not with an unlimited wait
      break;
  }
  return true;
}

void exit_application() { handle_or_stop().exit(0); }

void shutdown_app(const QuitOptions& options) {
  *options.out << "Shutting down Vantrel ..." << std::endl;
  handle_or_stop();
  if (save_settings_for_quit(options)) *options.out << "Long live the king!" << std::endl;
  exit_application();
}

}  // namespace app
