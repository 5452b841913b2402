#pragma once
// The settings load of the start-up: settings.json read and completed
// (load_settings_file), then three members adjusted from the system, then
// the record stored in the context's cell. Nothing is written here; a
// reminders list found is handed to the caller to keep.
//
//   defaultConvertCurrency  empty: the currency of the system locale
//   defaultReminderList     empty, onboarding complete and not in progress:
//                           when the permissions program reports Reminders
//                           access, the first list "remindctl show-lists"
//                           prints ("RESULT -- " and empty when there is
//                           none; the next start tries again). A list found
//                           is kept (`keep`), so later starts do not ask.
//   currentColorPalette     0: the id of the "Recents" palette of the main
//                           database (read under its lock; when the palette
//                           cannot be had, a line on `err` and it stays 0)
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include "application_settings/application_settings.h"
#include "mdb/shared_connection.h"
#include "platform/process.h"
#include "sorvane-common/result.h"

namespace app {

inline constexpr const char* kRemindersProgram = "remindctl";

struct StartupSettingsContext {
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // Asks the permissions program (notes and system events omitted) whether
  // Reminders access is granted; a failed run counts as not granted.
  std::function<bool()> reminders_granted;
  mdb::ConnectionCell* main_db = nullptr;              // the main database (its Recents palette)
  application_settings::SettingsCell* cell = nullptr;  // where the record is stored
  const std::atomic<bool>* onboarding_in_progress = nullptr;
  // Tells the user of settings that fell back to their defaults; empty: the
  // toast page's queue.
  std::function<void(std::string)> notify;
  // Called once the record is stored when a member taken from the system
  // is worth writing to settings.json (the reminders list: otherwise every
  // start would run the reminders program again); empty: nothing is kept.
  std::function<void()> keep;
};

// Loads `settings_path`, adjusts the record and stores a copy in the cell
// (a cell already set keeps its record). Returns the record loaded.
application_settings::ApplicationSettings load_startup_settings(const std::filesystem::path& settings_path,
                                                                const StartupSettingsContext& context);

// The default reminders list from a run of "remindctl show-lists": the
// "name" of the first list; the empty text (after the lines the start-up
// prints) when the run failed or printed no list.
std::string default_reminder_list(const sorvane::Result<platform::Output>& run, std::ostream& out);

}  // namespace app
