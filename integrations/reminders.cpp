/*
 * Serves the reminder commands by running companion programs and turning their output or exit
 * status into replies. bind_reminder_commands completes the context with with_defaults and gives
 * the handlers copies of it; most then go through program_command to remindctl. Reads fall back to
 * an empty array when the program fails, while creating, deleting and marking report an error.
 * Creating may first ask the calculator engine for the due date, and on success stores the chosen
 * list as the default in the settings. Opening a reminder runs no companion program: it hands a
 * checked link to the app opener.
 */
#include "integrations/reminders.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <re2/re2.h>

#include "application_settings/application_settings.h"
#include "integrations/command_args.h"
#include "items/items.h"
#include "permissions/permissions.h"
#include "platform/app_opener.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/process.h"
#include "runtime/error_reply.h"
#include "runtime/notices.h"
#include "runtime/renderer_action.h"
#include "runtime/required.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/sorvane.h"

namespace integrations {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// This prefix is both stripped from incoming ids and put in front of the final link; the short one
// below is only stripped.
constexpr std::string_view kReminderLinkPrefix = "x-apple-reminderkit://REMCDReminder/";
constexpr std::string_view kShortReminderLinkPrefix = "x-apple-reminder://";

// The folder is looked up at every call, and a failed lookup comes back as an error before any
// path is built. Each argument stays a separate element, so a title with spaces needs no quoting
// here.
sorvane::Result<platform::Command> program_command(const RemindersContext& context, std::string_view program,
                                                   std::vector<std::string> args) {
  auto dir = context.programs_dir();
  if (!dir) return dir.take_err();
  return platform::Command{(*dir / program).string(), std::move(args)};
}

// An error means that the program could not be found or run. A program that ran and failed still
// gives an Output, so callers that care must check its status.
sorvane::Result<platform::Output> run_remindctl(const RemindersContext& context, std::vector<std::string> args) {
  auto command = program_command(context, kRemindctlProgram, std::move(args));
  if (!command) return command.take_err();
  return platform::run_program(*command);
}

// One reading sub-command's output as JSON; [] when the program does not
// run, prints nothing or prints something else (each failure logged with its
// prefix). The exit status is not looked at.
json read_remindctl(const RemindersContext& context, const char* sub, std::string_view start_prefix,
                    std::string_view parse_prefix) {
  auto run = run_remindctl(context, {sub});
  if (!run) {
    std::cout << start_prefix << run.error() << std::endl;
    return json::array();
  }
  // Empty text is not valid JSON; returning here keeps it from being logged as a parse error.
  if (run->out.empty()) return json::array();
  try {
    // Valid JSON of another type passes through unchanged, which is why users of the result test
    // is_array themselves.
    return json::parse(run->out);
  } catch (const json::parse_error& e) {
    std::cout << parse_prefix << e.what() << std::endl;
    return json::array();
  }
}

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Unreadable settings give an empty name, so the caller can still send the rest of its data.
std::string default_reminder_list(const RemindersContext& context) {
  auto settings = runtime::required(context.settings, "settings").read();
  return settings ? (*settings)->defaultReminderList : std::string();
}

// The due date for remindctl: the text itself when it is an RFC 3339
// date-time, else what the calculator engine makes of it; none when neither
// gives one (the reason logged).
std::optional<std::string> resolve_due_date(const RemindersContext& context, const std::string& typed) {
  const std::string text = items::trim_whitespace(typed);
  // A complete date-time skips the engine and is returned without its surrounding spaces.
  if (sorvane::parse_rfc3339(text)) return text;
  auto engine = context.date_engine();
  if (!engine) {
    std::cout << "CREATE_REM_ERR: calculator engine: " << engine.error() << std::endl;
    return std::nullopt;
  }
  auto run = platform::run_program({engine->string(), {}},
                                   {.input = due_date_query(typed), .time_limit = context.date_engine_limit});
  if (!run) {
    std::cout << "CREATE_REM_ERR: calculator engine: " << run.error() << std::endl;
    return std::nullopt;
  }
  // A run that hit the time limit still counts as a successful Result, so it has to be caught
  // here, before its output is taken for an answer.
  if (run->timed_out) {
    std::cout << "CREATE_REM_ERR: calculator engine gave no answer in time" << std::endl;
    return std::nullopt;
  }
  std::string answer = items::trim_whitespace(sorvane::lossy_utf8(run->out));
  // The engine's exit status is not consulted; the form of the answer decides. A message in place
  // of a date is logged and never reaches remindctl.
  if (!sorvane::parse_rfc3339(answer)) {
    std::cout << "CREATE_REM_ERR: calculator engine answered " << sorvane::debug_quoted(answer) << std::endl;
    return std::nullopt;
  }
  return answer;
}

// {"message": <message>, "success": true}, the success of the command whose
// argument struct is Args.
template <class Args>
typename Args::Reply success_message(std::string message) {
  // Relies on the success reply being the first alternative of Args::Reply. Reordering the variant
  // would break this and the permission reply below.
  return std::variant_alternative_t<0, typename Args::Reply>{.message = std::move(message)};
}

// The id alone selects the reminder; the name only appears in the log and in the success message.
// When the program exits with a failure, its output goes to the log and the caller gets a fixed
// text.
commands::args::DeleteReminder::Reply delete_reminder(const RemindersContext& context, const std::string& id,
                                                      const std::string& name) {
  auto run = run_remindctl(context, {"delete", "--reminder-id", id});
  if (!run) {
    std::cout << "DEL_REM_ERR " << name << ": " << run.error() << std::endl;
    return commands::error_reply(run.error());
  }
  if (!run->status.success()) {
    std::cout << "DEL_REM_ERR " << name << ": " << run->status.display()
              << ", stdout: " << sorvane::debug_quoted(run->out) << ", stderr: " << sorvane::debug_quoted(run->err)
              << std::endl;
    return commands::error_reply("Failed to delete reminder");
  }
  return success_message<commands::args::DeleteReminder>(name + " deleted");
}

// complete / uncomplete: the program writes to our own outputs; only its
// exit status counts.
template <class Args>
typename Args::Reply mark_reminder(const RemindersContext& context, bool complete, const std::string& id,
                                   const std::string& title) {
  auto command =
      program_command(context, kRemindctlProgram, {complete ? "complete" : "uncomplete", "--reminder-id", id});
  // An error from finding the program is carried on through child and status, so the single check
  // below covers a failed lookup, start or wait. take_err is reached only when the step before it
  // has failed.
  auto child =
      command ? platform::start_program(*command) : sorvane::Result<platform::ChildProcess>(command.take_err());
  auto status = child ? child->wait() : sorvane::Result<platform::ExitStatus>(child.take_err());
  if (!status) {
    std::cout << "COMPLETE_REM_ERR: " << status.error() << std::endl;
    return commands::error_reply(status.error());
  }
  if (!status->success()) {
    // The status may hold no exit code; its description is logged then.
    std::cout << "COMPLETE_REM_ERR: exit code " << (status->code ? std::to_string(*status->code) : status->describe())
              << std::endl;
    return commands::error_reply(complete ? "Failed to mark reminder complete" : "Failed to mark reminder incomplete");
  }
  return success_message<Args>(title + (complete ? " complete" : " marked incomplete"));
}

// Serves both the status and the request command, so the two run the same probe with the same
// arguments. The probe's output is returned as text, unparsed, and its exit status is not checked.
template <class Args>
typename Args::Reply reminders_permission_status(const RemindersContext& context) {
  auto command = program_command(context, permissions::kAccessProbeProgram, {"--feature", "5"});
  auto run = command ? platform::run_program(*command) : sorvane::Result<platform::Output>(command.take_err());
  if (!run) return commands::error_reply("Failed to get the reminders permission: " + run.error());
  std::string text = sorvane::lossy_utf8(run->out);
  std::cerr << "reminders permission: " << text << std::flush;
  return std::variant_alternative_t<0, typename Args::Reply>{.reminders_permission_status = std::move(text)};
}

// Strips every leading repetition of `prefix`.
std::string_view without_leading(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// Each path uses up the request exactly once, by a rejection or by the null reply; the returns
// keep a rejected request from being answered again. The opener is used without a null check, so
// the context must have passed through with_defaults.
void open_reminder(const RemindersContext& context, commands::CommandRequest request,
                   const commands::args::OpenReminder& args) {
  auto link = reminder_link(args.reminder_id);
  if (!link) return std::move(request).reject(json(link.error()));
  if (!context.opener->open_path(*link)) return std::move(request).reject(json("NSWorkspace failed to open " + *link));
  commands::reply_null(std::move(request));
}

}  // namespace

// Fills only what is empty, so callers can supply their own parts and a second call changes
// nothing. app_handle and settings get no default; the loading functions test for a missing
// app_handle themselves.
RemindersContext with_defaults(RemindersContext context) {
  if (!context.programs_dir) context.programs_dir = [] { return platform::programs_dir(); };
  if (!context.date_engine) {
    // The calculator's engine, chosen as its worker chooses it: a downloaded
    // one when present, else the one shipped beside remindctl.
    context.date_engine = []() -> sorvane::Result<std::filesystem::path> {
      auto downloaded = platform::paths().resolve(platform::Folder::AppData, "ptyworker/ptyworker");
      std::error_code ec;
      // The error_code overload makes a failed check count as "not there" instead of throwing, and
      // the shipped engine is used.
      if (downloaded && std::filesystem::exists(*downloaded, ec)) return downloaded;
      return platform::program_path("ptyworker");
    };
  }
  if (!context.notify) context.notify = runtime::emit_notification;
  if (!context.opener) context.opener = &platform::desktop_app_opener();
  if (!context.now_ms) context.now_ms = system_now_ms;
  return context;
}

// Only the title and the list must be present. The keys here are in snake case (due_date), unlike
// the dueDate of the reminders that remindctl lists.
sorvane::Result<void> read_json(sorvane::JsonReader& r, CreateReminderArgs& out) {
  return sorvane::read_record(
      r, "CreateReminderArgs",
      {sorvane::required_field("title", out.title), sorvane::required_field("list", out.list),
       sorvane::optional_field("note", out.note), sorvane::optional_field("due_date", out.due_date),
       sorvane::optional_field("priority", out.priority)});
}

json fetch_reminder_lists(const RemindersContext& context) {
  return read_remindctl(context, "show-lists",
                        "[reminders-2] ASYNC_GET_REMINDER_LISTS_ERR: ", "[reminders] PARSE_REMINDER_LISTS_ERR: ");
}

json fetch_reminders(const RemindersContext& context) {
  return read_remindctl(context, "list-reminders",
                        "[reminders] ASYNC_GET_REMINDERS_ERR: ", "[reminders] PARSE_REMINDERS_ERR: ");
}

// Picks the open reminder whose due time is nearest to now in either direction. With now at
// 1,000,000 ms, one due at 700,000 (300,000 overdue) wins over one due at 1,600,000 (600,000
// ahead). Completed entries and those without a readable date are passed over; null is returned
// when none is left.
json find_most_urgent_reminder(const json& reminders, std::int64_t now_ms) {
  if (!reminders.is_array()) return nullptr;
  const json* best = nullptr;
  std::uint64_t best_distance = std::numeric_limits<std::uint64_t>::max();
  for (const auto& reminder : reminders) {
    if (!reminder.is_object()) continue;
    if (auto complete = reminder.find("complete");
        complete != reminder.end() && complete->is_boolean() && complete->get<bool>()) {
      continue;
    }
    auto due = reminder.find("dueDate");
    if (due == reminder.end() || !due->is_string()) continue;
    auto instant = sorvane::parse_rfc3339(due->get_ref<const std::string&>());
    if (!instant) continue;
    const std::int64_t due_ms = instant->nanos / 1'000'000;
    // The smaller value is taken from the larger, so the difference is not negative when cast to
    // unsigned.
    const std::uint64_t distance =
        due_ms >= now_ms ? static_cast<std::uint64_t>(due_ms - now_ms) : static_cast<std::uint64_t>(now_ms - due_ms);
    // Strictly less, so on a tie the reminder listed first is kept.
    if (distance < best_distance) {
      // Points into `reminders`, which does not change during the loop, so only the final choice
      // is copied.
      best = &reminder;
      best_distance = distance;
    }
  }
  return best ? *best : json(nullptr);
}

// Delivers the data as a renderer action, not as a command reply, so without an app handle there
// is nowhere to send it and no program is run. Both remindctl runs finish before this returns, and
// failures are only logged.
void load_reminders_in_background_impl(const RemindersContext& context) {
  auto* app = context.app_handle;
  if (!app) {
    std::cout << "[reminders] Failed to get handle" << std::endl;
    return;
  }
  json lists = fetch_reminder_lists(context);
  json urgent = find_most_urgent_reminder(fetch_reminders(context), context.now_ms());
  json data = {{"lists", std::move(lists)},
               {"defaultReminderList", default_reminder_list(context)},
               {"mostUrgentReminder", std::move(urgent)}};
  if (auto sent = runtime::serialize_renderer_action(*app, "reminders-loaded", std::move(data)); !sent) {
    std::cout << "[reminders] " << sent.error() << std::endl;
  }
}

// Words the typed text as a query for the engine: "in 3 days" becomes "3 days from now as iso",
// and "tomorrow" becomes "tomorrow as iso". A phrase such as "in a week" has no digits, so it only
// gets the ending.
std::string due_date_query(std::string_view typed) {
  std::string phrase(typed);
  if (phrase.size() > 2 && phrase.starts_with("in ")) {
    // Compiled once and kept. The closing \b makes "hours" match as a whole word, not as "hour"
    // with an s left over.
    static const re2::RE2 relative(R"(\bin\s+(\d+)\s+(hour|hours|day|days|week|weeks|month|months|year|years)\b)");
    re2::RE2::GlobalReplace(&phrase, relative, R"(\1 \2 from now)");
  }
  return phrase + " as iso";
}

// Title, list and due date are checked before remindctl runs, so a refused request creates
// nothing. Trimming serves only the tests for blank text; the title, list and note are passed on
// as typed.
json create_reminder(const RemindersContext& context, const CreateReminderArgs& args) {
  if (items::trim_whitespace(args.title).empty()) return runtime::error_reply("Reminders need a title");
  if (items::trim_whitespace(args.list).empty()) {
    return runtime::error_reply("Please select a list to add this reminder to");
  }
  std::vector<std::string> argv = {"add", "--list", args.list, "--reminder", args.title};
  if (args.note && !items::trim_whitespace(*args.note).empty()) {
    argv.insert(argv.end(), {"--note", *args.note});
  }
  if (args.due_date) {
    auto due = resolve_due_date(context, *args.due_date);
    // An unreadable date stops the creation, since otherwise the reminder would be saved without
    // the date the user asked for.
    if (!due) return runtime::error_reply("Could not understand the due date");
    argv.insert(argv.end(), {"--due-date", *due});
  }
  if (args.priority) argv.insert(argv.end(), {"--priority", std::to_string(*args.priority)});

  auto run = run_remindctl(context, std::move(argv));
  if (!run) {
    std::cout << "CREATE_REM_ERR: " << run.error() << std::endl;
    return runtime::error_reply(run.error());
  }
  if (!run->status.success()) {
    std::cout << "CREATE_REM_ERR: " << sorvane::lossy_utf8(run->err) << std::endl;
    return runtime::error_reply("Failed to create reminder");
  }
  if (!run->out.empty()) std::cout << "Reminders response: " << sorvane::lossy_utf8(run->out) << std::endl;
  // Done only after remindctl has succeeded, so a failed attempt leaves the default list alone. If
  // the settings cannot be written, the command still succeeds, because the reminder already
  // exists.
  if (auto settings = runtime::required(context.settings, "settings").write())
    (*settings)->defaultReminderList = args.list;
  context.notify("Created Reminder");
  return json{{"message", "Created Reminder"}, {"success", true}};
}

sorvane::Result<std::string> reminder_link(const std::string& reminder_id) {
  const std::string_view id =
      without_leading(without_leading(reminder_id, kReminderLinkPrefix), kShortReminderLinkPrefix);
  // After stripping, only ASCII letters, digits and hyphens may remain. A slash, a space or a
  // query part makes the id invalid, as does an empty rest.
  const bool valid = !id.empty() && id.find_first_not_of(
                                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789-") == std::string_view::npos;
  if (!valid) return sorvane::err("invalid reminder id: " + reminder_id);
  return std::string(kReminderLinkPrefix) + std::string(id);
}

void bind_reminder_commands(commands::CommandRegistry& registry, RemindersContext context) {
  // Must come before the bindings: the handlers copy the context when they are created and would
  // not see defaults filled in later.
  context = with_defaults(std::move(context));

  registry.bind<commands::args::GetAllReminderLists>([context](commands::CommandRequest request) {
    // Calls read_remindctl directly instead of fetch_reminder_lists to log under its own prefix,
    // [reminders-1], which tells its failures from those of the loading commands.
    commands::respond_json(std::move(request),
                           read_remindctl(context, "show-lists", "[reminders-1] ASYNC_GET_REMINDER_LISTS_ERR: ",
                                          "[reminders] PARSE_REMINDER_LISTS_ERR: "));
  });
  registry.bind<commands::args::GetAllReminders>([context](commands::CommandRequest request) {
    commands::respond_json(std::move(request), fetch_reminders(context));
  });
  registry.bind<commands::args::LoadRemindersAsync>([context](commands::CommandRequest request) {
    // The handle is only tested here, not used. Without it the reply keeps its usual keys, with
    // empty values.
    if (!context.app_handle) {
      std::cout << "[reminders] Failed to get handle" << std::endl;
      return commands::respond_json(std::move(request),
                                    json{{"lists", json::array()}, {"most_urgent_reminder", nullptr}});
    }
    json lists = fetch_reminder_lists(context);
    json urgent = find_most_urgent_reminder(fetch_reminders(context), context.now_ms());
    // The key is most_urgent_reminder in this reply but mostUrgentReminder in the background
    // action, so the two results are not interchangeable.
    commands::respond_json(std::move(request),
                           json{{"lists", std::move(lists)}, {"most_urgent_reminder", std::move(urgent)}});
  });
  registry.bind<commands::args::LoadRemindersInBackground>([context] {
    load_reminders_in_background_impl(context);
    return commands::Null{};
  });
  registry.bind<commands::args::CreateReminder>(
      [context](commands::CommandRequest request, commands::args::CreateReminder args) {
        commands::respond_json(std::move(request), create_reminder(context, args.args));
      });
  registry.bind<commands::args::DeleteReminder>([context](commands::args::DeleteReminder args) {
    auto& id = args.id;
    auto& name = args.name;
    return delete_reminder(context, id, name);
  });
  // The list is required, though the reminder is found by its id and title.
  auto bind_mark = [&registry, &context](auto args_type, bool complete) {
    using Args = typename decltype(args_type)::type;
    // The inner handler copies the context because it outlives this function; the references held
    // by bind_mark are used only while binding.
    registry.bind<Args>(
        [context, complete](const Args& args) { return mark_reminder<Args>(context, complete, args.id, args.title); });
  };
  // type_identity hands over the argument type without creating a value of it.
  bind_mark(std::type_identity<commands::args::MarkReminderComplete>{}, true);
  bind_mark(std::type_identity<commands::args::MarkReminderIncomplete>{}, false);
  registry.bind<commands::args::GetRemindersPermissionStatus>(
      [context] { return reminders_permission_status<commands::args::GetRemindersPermissionStatus>(context); });
  registry.bind<commands::args::RequestRemindersPermissionStatus>(
      [context] { return reminders_permission_status<commands::args::RequestRemindersPermissionStatus>(context); });
  // Takes the request itself, because open_reminder rejects it with a plain JSON string on
  // failure.
  registry.bind<commands::args::OpenReminder>(
      [context](commands::CommandRequest request, const commands::args::OpenReminder& args) {
        open_reminder(context, std::move(request), args);
      });
}

}  // namespace integrations
