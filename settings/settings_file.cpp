/*
 * Locates settings.json and replaces it under one mutex that all writers here share. A save runs
 * from the cell's read lock to the finished text, then to the file lock, and only then to the
 * disk. save_current_settings returns its failures as an outcome with a text and prints nothing,
 * while save_settings_for_quit turns that outcome into output or a program stop.
 */
#include "settings/settings_file.h"

#include <cassert>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/program_stop.h"
#include "runtime/required.h"

namespace settings {
namespace {

// The mutex is not recursive. Code that already holds it must call the overload taking `held`,
// since the two-argument form would lock it again on the same thread.
std::mutex settings_file_mutex;

}  // namespace

sorvane::Result<std::filesystem::path> settings_file_path() {
  return platform::paths().resolve(platform::Folder::AppData, kSettingsFileName);
}

std::unique_lock<std::mutex> lock_settings_file() { return std::unique_lock(settings_file_mutex); }

sorvane::Result<void> write_settings_file(const std::filesystem::path& path, std::string_view text) {
  auto held = lock_settings_file();
  return write_settings_file(held, path, text);
}

sorvane::Result<void> write_settings_file(const std::unique_lock<std::mutex>& held, const std::filesystem::path& path,
                                          std::string_view text) {
  // Owning some lock is not enough: it must be a lock on this very mutex. The check disappears in
  // builds with NDEBUG, where the cast keeps `held` from counting as unused.
  assert(held.owns_lock() && held.mutex() == &settings_file_mutex);
  (void)held;
  return platform::write_file_atomically(path, text, 0600);
}

SaveResult save_current_settings(const std::filesystem::path& path, application_settings::SettingsCell::Wait wait,
                                 application_settings::SettingsCell& cell) {
  using application_settings::SettingsAccessError;
  auto record = cell.read(wait);
  if (!record) {
    // Every access error other than Busy is reported as NotInitialized.
    const bool busy = record.error() == SettingsAccessError::Busy;
    return {busy ? SaveOutcome::Busy : SaveOutcome::NotInitialized,
            std::string(application_settings::describe(record.error()))};
  }
  auto text = application_settings::write_settings_json(**record);
  // Returning here happens before the file lock is taken, so a record that cannot become text
  // leaves the stored file as it was.
  if (!text) return {SaveOutcome::SerializeFailed, text.error()};
  // The file lock before the read lock goes: a change made after this
  // record's text reaches the file after it.
  auto held = lock_settings_file();
  { auto release = std::move(*record); }
  // The read lock is already released, so a slow disk holds up other writers of the file but not
  // changes to the record.
  if (auto written = write_settings_file(held, path, *text); !written) {
    return {SaveOutcome::WriteFailed, written.error()};
  }
  return {};
}

bool save_settings_for_quit(const QuitOptions& options) {
  auto path = settings_file_path();
  if (!path) {
    *options.out << "Error locating Settings file during shutdown. Quitting without saving ..." << std::endl;
    return false;
  }
  const auto saved = save_current_settings(*path, std::nullopt, runtime::required(options.cell, "cell"));
  switch (saved.outcome) {
    case SaveOutcome::Saved: *options.out << "Vantrel Settings saved successfully" << std::endl; break;
    case SaveOutcome::NotInitialized: platform::stop_program(saved.error);
    case SaveOutcome::WriteFailed:
      *options.err << "Failed to write settings to disk: " << saved.error << std::endl;
      break;
    case SaveOutcome::SerializeFailed:
    case SaveOutcome::Busy:  // not with an unlimited wait
      break;
  }
  // A failed write or serialisation also ends here, so true does not mean that the settings were
  // saved.
  return true;
}

}  // namespace settings
