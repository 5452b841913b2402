/*
 * Looks up a stored command, runs its program and reports the outcome in a log, an event and a
 * console line. start_custom_command does the lookup on the caller's thread and moves the
 * collected RunData into a new thread, where run_custom_command builds the arguments, waits for
 * the program and reports. Failures before the program has started leave no log.
 */
#include "custom_commands/command_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/write_all.h"
#include "runtime/thread_start.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Clamping at 0 keeps a minus sign out of the log's file name.
std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

// Creates history/<ms>.log (or <ms>-2.log, ...) that did not exist and
// writes `text` into it; failures are ignored.
void write_log(const fs::path& history_dir, std::int64_t ms, std::string_view text) {
  std::error_code ignored;
  fs::create_directories(history_dir, ignored);
  const std::string stem = std::to_string(ms);
  // Tries <ms>.log, then <ms>-2.log up to <ms>-999.log; when all are taken, no log is written.
  for (int n = 1; n < 1000; ++n) {
    const fs::path path = history_dir / (n == 1 ? stem + ".log" : stem + "-" + std::to_string(n) + ".log");
    // O_EXCL makes the creation itself the test for a free name, so two runs ending together
    // cannot both get the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Another name helps only when this one is taken; a missing or unwritable folder would fail
      // for each of them.
      if (errno == EEXIST) continue;
      return;
    }
    (void)platform::write_all(fd, text);
    ::close(fd);
    return;
  }
}

}  // namespace

// The id is trimmed for the lookup, but the message repeats it as it was passed.
sorvane::Result<CustomCommand> find_custom_command(std::string_view id, const CommandContext& context) {
  if (!context.app()) return sorvane::err(std::string("CCOMMAND_RUN_ERR_1: App handle not available"));
  auto dir = context.commands_dir();
  if (!dir) return sorvane::err("CCOMMAND_RUN_ERR_2: Failed to resolve commands dir: " + dir.error());
  const auto folder = command_folder(*dir, items::trim_whitespace(id));
  // With an error code, exists returns false on failure instead of throwing, which ends in the
  // not-found answer.
  std::error_code ignored;
  if (!folder || !fs::exists(*folder / "command.json", ignored)) {
    return sorvane::err("CCOMMAND_RUN_ERR_3: Command not found: " + std::string(id));
  }
  auto text = read_file_text(*folder / "command.json");
  if (!text) return sorvane::err("CCOMMAND_RUN_ERR_4: Failed to read command.json: " + text.error());
  auto command = parse_custom_command(*text);
  if (!command) return sorvane::err("CCOMMAND_RUN_ERR_5: Failed to parse command.json: " + command.error());
  return command;
}

void start_custom_command(std::string_view id, std::optional<CommandParameters> parameters,
                          const CommandContext& context) {
  auto command = find_custom_command(id, context);
  if (!command) {
    std::cerr << command.error() << std::endl;
    return;
  }
  // find_custom_command has checked both.
  const fs::path folder = *context.commands_dir() / items::trim_whitespace(id);
  // The id in the events comes from the record, the history folder from the requested id.
  RunData run{command->id, command->name, command->execution, folder / "history", std::move(parameters)};
  // The thread owns its RunData and a copy of the context, because the caller's references may be
  // gone before it runs.
  runtime::spawn_thread({.name = "custom-command"},
                        [run = std::move(run), context] { run_custom_command(run, context); });
}

void run_custom_command(const RunData& run, const CommandContext& context) {
  const auto args = run_arguments(run.execution, run.parameters);
  if (!args) {
    std::cerr << "CCOMMAND_RUN_ERR_6: " << args.error() << " for command '" << run.name << "'" << std::endl;
    return;
  }
  platform::Command command{.program = run.execution.program, .args = args->args, .env = args->env};
  const auto& folder = run.execution.working_directory;
  // A blank working directory counts as none.
  if (folder && !items::trim_whitespace(*folder).empty()) command.working_dir = fs::path(*folder);

  // Standard input is /dev/null; no time limit.
  auto output = platform::run_program(command);
  if (!output) {
    std::cerr << "CCOMMAND_RUN_ERR_7: Failed to execute '" << run.name << "': " << output.error() << std::endl;
    if (auto* app = context.app()) {
      app->emit("custom-command-error", json{{"error", output.error()}, {"id", run.id}, {"name", run.name}});
    }
    return;
  }
  const int exit_code = output->status.code.value_or(-1);
  // Compares the optional itself, so a program ended by a signal, which has no code, is not a
  // success.
  const bool success = output->status.code == 0;
  // Invalid bytes are replaced first because nlohmann::json throws by default when it dumps a
  // string that is not UTF-8.
  const std::string out = items::utf8_lossy(output->out);
  const std::string err = items::utf8_lossy(output->err);
  // Written before the event goes out, so a listener already finds the log in place.
  write_log(run.history_dir, milliseconds_since_epoch(context.now()),
            "exit_code: " + std::to_string(exit_code) + "\n\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err);
  if (auto* app = context.app()) {
    app->emit("custom-command-result", json{{"exit_code", exit_code},
                                            {"id", run.id},
                                            {"name", run.name},
                                            {"stderr", err},
                                            {"stdout", out},
                                            {"success", success}});
  }
  if (success) {
    std::cout << "[vantrel]: command '" << run.name << "' completed successfully" << std::endl;
  } else {
    std::cerr << "[vantrel]: command '" << run.name << "' exited with code " << exit_code << std::endl;
  }
}

}  // namespace custom_commands
