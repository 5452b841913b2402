#pragma once
// Reminders: the page commands over the reminders program "remindctl" from
// the companion programs' folder (companions/remindctl/remindctl.h), each read or change
// one run of it, started with an argument vector (no shell) and waited for.
//
//   get_all_reminder_lists      the parsed output of "remindctl show-lists", or []
//   get_all_reminders           the parsed output of "remindctl list-reminders", or []
//   load_reminders_async        {"lists", "most_urgent_reminder"}
//   load_reminders_in_background  null, after the "reminders-loaded" act went out
//   create_reminder             args (CreateReminderArgs): {"success": true, "message": "Created Reminder"}
//   delete_reminder             id, name: {"success": true, "message": "<name> deleted"}
//   mark_reminder_complete      list (unused), id, title: "<title> complete"
//   mark_reminder_incomplete    list (unused), id, title: "<title> marked incomplete"
//   get_reminders_permission_status, request_reminders_permission_status
//                               {"success": true, "reminders_permission_status":
//                               the output of "accessprobe --feature 5"}
//   open_reminder               reminderId: opens the reminder's link; null
//
// Failures travel as the common error reply; open_reminder rejects instead.
// The reading runs print their log line and give [] when the program does
// not start, prints nothing or prints something that is not JSON (its "Permission
// denied: " line); the writing runs are judged by their exit status.
//
// A due date given to create_reminder is taken as it is when it is an
// RFC 3339 date-time; anything else ("tomorrow at 5pm", "next friday") is
// put to the calculator engine (a downloaded "ptyworker/ptyworker" in the
// application data when present, else "ptyworker" in the resource folder)
// as "<phrase> as iso" on its standard input, with a time limit; when
// neither gives a date the reminder is not created ("Could not understand
// the due date").
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/shell/app_handle.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/result.h"

namespace platform {
class AppOpener;
}
namespace application_settings {
class SettingsCell;
}

namespace integrations {

inline constexpr std::string_view kRemindctlProgram = "remindctl";
inline constexpr std::chrono::milliseconds kDueDateEngineLimit{5000};

struct RemindersContext {
  // The folder of remindctl and accessprobe (default: the companion programs' folder).
  std::function<sorvane::Result<std::filesystem::path>()> programs_dir = {};
  // The calculator engine program (default: as above).
  std::function<sorvane::Result<std::filesystem::path>()> date_engine = {};
  std::chrono::milliseconds date_engine_limit = kDueDateEngineLimit;
  // The settings (required) and the application the reminders go to (none:
  // the loads that send them do nothing).
  application_settings::SettingsCell* settings = nullptr;
  platform::shell::AppHandle* app_handle = nullptr;
  // A toast notice (default: runtime::emit_notification).
  std::function<void(std::string)> notify = {};
  // Opens the reminder link (default: this system's opener).
  platform::AppOpener* opener = nullptr;
  // Milliseconds since the Unix epoch (default: the system clock).
  std::function<std::int64_t()> now_ms = {};
};

// The context with every unset member given its default.
RemindersContext with_defaults(RemindersContext context);

struct CreateReminderArgs {
  std::string title;
  std::string list;
  std::optional<std::string> note;
  std::optional<std::string> due_date;
  std::optional<std::uint8_t> priority;
};
sorvane::Result<void> read_json(sorvane::JsonReader& r, CreateReminderArgs& out);

// "remindctl show-lists" and "remindctl list-reminders" read as described above.
nlohmann::json fetch_reminder_lists(const RemindersContext& context);
nlohmann::json fetch_reminders(const RemindersContext& context);

// Of an array of reminders, the one whose "dueDate" (RFC 3339) lies nearest
// to `now_ms`, before or after; elements that are not objects, have
// "complete" equal to the boolean true or have no readable "dueDate" are
// skipped, and on a tie the earlier one stays. Null when none is left.
nlohmann::json find_most_urgent_reminder(const nlohmann::json& reminders, std::int64_t now_ms);

// Fetches lists and reminders and sends {"act": "reminders-loaded", "data":
// {"lists", "defaultReminderList", "mostUrgentReminder"}} to window "main"
// (nothing without that window; "[reminders] Failed to get handle" before the
// handle is set).
void load_reminders_in_background_impl(const RemindersContext& context);

// The query put to the calculator engine for a typed due date: "in <n>
// <unit>" phrases become "<n> <unit> from now" when the text starts with
// "in ", then " as iso" follows.
std::string due_date_query(std::string_view typed);

// The reply of create_reminder (its notice shown and the setting
// defaultReminderList changed on success).
nlohmann::json create_reminder(const RemindersContext& context, const CreateReminderArgs& args);

// The reminder's link for an identifier, given bare or as either link form;
// the rejection text when it holds anything but ASCII letters, digits and "-".
sorvane::Result<std::string> reminder_link(const std::string& reminder_id);

void bind_reminder_commands(commands::CommandRegistry& registry, RemindersContext context = {});

}  // namespace integrations
