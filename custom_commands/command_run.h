#pragma once
// Running a stored command: the start reads its record on the caller's
// thread and hands a copy of what the run needs to a thread of its own; the
// run starts the program (looked up on PATH when the name has no "/") with
// empty standard input and both outputs captured, waits for it without a
// time limit, writes its log into the command's history folder and sends
// the outcome to the pages:
//
//   "custom-command-result"  {exit_code, id, name, stderr, stdout, success}
//                            success: ended normally with status 0;
//                            exit_code -1 when a signal ended it
//   "custom-command-error"   {error, id, name}  the program did not start
//
// The log, history/<ms>.log (<ms> the milliseconds since 1970 when the
// program ended), holds exactly
//   "exit_code: <n>\n\n--- stdout ---\n<stdout>\n--- stderr ---\n<stderr>"
// with bytes that are not UTF-8 replaced by U+FFFD. It is created
// exclusively: when the name is taken (two runs ending in the same
// millisecond) the log gets "-2", "-3", ... before ".log".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "custom_commands/command_arguments.h"
#include "custom_commands/command_context.h"
#include "custom_commands/command_record.h"

namespace custom_commands {

// What a run receives at its start; nothing is shared with the caller after.
struct RunData {
  std::string id;
  std::string name;
  CommandExecution execution;
  std::filesystem::path history_dir;
  std::optional<CommandParameters> parameters;
};

// The command `id` (trimmed; it must name a folder directly inside the
// commands folder) read from its command.json, or the reason it cannot be:
// the CCOMMAND_RUN_ERR_1..5 line (without the line break).
sorvane::Result<CustomCommand> find_custom_command(std::string_view id,
                                                   const CommandContext& context = program_context());

// Reads the command and starts its run on a thread of its own; returns at
// once. A command that cannot be read is reported on standard error and
// nothing runs.
void start_custom_command(std::string_view id, std::optional<CommandParameters> parameters,
                          const CommandContext& context = program_context());

// The body of a run's thread.
void run_custom_command(const RunData& run, const CommandContext& context);

}  // namespace custom_commands
