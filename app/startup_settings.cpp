/*
 * Produces the settings record the program starts with. load_startup_settings reads the file,
 * fills in an empty currency, reminder list or palette, publishes the record in the shared cell
 * and returns it. The reminder list comes from an external program whose output
 * default_reminder_list interprets; a failure there is logged and leaves the list empty, so the
 * start goes on.
 */
#include "app/startup_settings.h"

#include <nlohmann/json.hpp>

#include "runtime/required.h"
#include "application_settings/application_settings.h"
#include "mdb/databases.h"
#include "mdb/palette.h"
#include "platform/program_folder.h"
#include "platform/program_stop.h"
#include "sorvane-common/json.h"

namespace app {
namespace {

std::string reminder_lists_or_empty(std::ostream& out) {
  auto program = platform::program_path(kRemindersProgram);
  // A program that cannot be located is reported through the same path as a failed run, so both
  // log alike.
  if (!program) return default_reminder_list(program.take_err(), out);
  return default_reminder_list(platform::run_program({program->string(), {"show-lists"}}), out);
}

}  // namespace

// Picks the name of the first list: [{"name": "Home"}, {"name": "Work"}] gives "Home". Blank
// output and [] give an empty string with just the RESULT line, while an object in place of the
// array also logs that no default was found.
std::string default_reminder_list(const sorvane::Result<platform::Output>& run, std::ostream& out) {
  std::string list;
  if (!run) {
    out << "[reminders] ASYNC_GET_REMINDER_LISTS_ERR: " << run.error() << '\n';
  } else if (run->out.find_first_not_of(" \t\r\n") != std::string::npos) {
    auto value = sorvane::parse_value(run->out);
    if (!value) {
      out << "[reminders] PARSE_REMINDER_LISTS_ERR: " << value.error() << '\n';
    } else if (!value->is_array()) {
      out << "NO DEFAULT LIST FOUND\n";
    } else if (!value->empty()) {
      // The program always names its lists; a first entry without a text
      // name counts as no list.
      const auto& first = value->front();
      if (first.is_object() && first.contains("name") && first["name"].is_string()) {
        list = first["name"].get<std::string>();
      }
    }
  }
  if (list.empty()) out << "RESULT -- \n";
  out << std::flush;
  return list;
}

application_settings::ApplicationSettings load_startup_settings(const std::filesystem::path& settings_path,
                                                                const StartupSettingsContext& context) {
  auto& out = *context.out;
  // Without a notify callback the argument is left out, which leaves the choice to the loader.
  auto settings = context.notify ? application_settings::load_settings_file(settings_path, out, context.notify)
                                 : application_settings::load_settings_file(settings_path, out);

  if (settings.defaultConvertCurrency.empty()) {
    settings.defaultConvertCurrency =
        std::string(application_settings::default_currency_for_locale(application_settings::read_system_locale()));
  }

  // Fetched ahead of the condition, so it is required even when a reminder list is already set.
  const auto& in_progress = runtime::required(context.onboarding_in_progress, "onboarding_in_progress");
  bool worth_keeping = false;
  if (settings.defaultReminderList.empty() && settings.onboardingComplete &&
      !in_progress.load(std::memory_order_acquire)) {
    // An absent callback counts as permission not granted, and the reminders program is then not
    // run.
    if (context.reminders_granted && context.reminders_granted()) {
      settings.defaultReminderList = reminder_lists_or_empty(out);
      // Only a newly found reminder list asks for keep; a filled-in currency or palette alone does
      // not.
      worth_keeping = !settings.defaultReminderList.empty();
    }
  }

  // 0 stands for no palette chosen. The database is required in this case only.
  if (settings.currentColorPalette == 0) {
    auto connection = runtime::required(context.main_db, "main_db").get();
    if (!connection) platform::stop_program("MAIN_DB " + std::string(mdb::kDatabaseNotInitialized));
    // Held to the end of this block, so the database is unlocked before the record is published.
    auto guard = connection->lock();
    // A Palettes table of another shape (a newer program's) may refuse the
    // palette: the colour history then has no palette, and the start goes on.
    if (auto palette = mdb::load_recents_palette(*guard, {context.out, context.err})) {
      settings.currentColorPalette = static_cast<std::uint32_t>(palette->id);
    } else {
      *context.err << "no Recents palette: " << palette.error().message << std::endl;
    }
  }

  // Published before keep runs, since keep takes no argument and is not handed the record.
  runtime::required(context.cell, "cell").set(settings);
  out << std::flush;
  if (worth_keeping && context.keep) context.keep();
  return settings;
}

}  // namespace app
