// The "All Custom Commands" view opens on Enter and lists every command
// through the page command all_custom_commands: 500 command folders, each
// with a command.json as the editor writes it and an icon file, read,
// parsed and answered as the reply's JSON text (goal: under 25 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "custom_commands/custom_commands.h"
#include "platform/shell/fake_shell.h"

namespace {

namespace fs = std::filesystem;

// Builds the 500 command folders on the first call and returns the same path afterwards, so
// repeated calls from the command under test cost only a path copy.
fs::path commands_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "custom-commands-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path commands = fs::path(pattern) / "commands";
    for (int i = 0; i < 500; ++i) {
      // The first argument wraps modulo 2^64, but the multiplier is odd, so the 500 products all
      // differ. Nothing here is random or read from the clock, so the inputs are the same in every
      // run.
      const std::string id = custom_commands::format_unique_id(0x9e3779b97f4a7c15ull * (i + 1), 1'700'000'000ull, i);
      // This also creates the folder named by the id, which the two file writes below need, since
      // ofstream does not create folders.
      fs::create_directories(commands / id / "history");
      std::ofstream(commands / id / "icon.png") << "png";
      // The id in the record repeats the folder's name. Only multiples of 5 get a shortcut, so 100
      // of the 500 commands have one and the other 400 hold null.
      const nlohmann::json record{
          {"created_at", "2025-03-07T09:05:00Z"},
          {"description", "Deploys site number " + std::to_string(i)},
          {"execution",
           {{"mode", "shell"},
            {"program", "/bin/sh"},
            {"script_path", nullptr},
            {"shell", "rsync -av ./public/ host:/var/www/{target} --exclude {skip:node_modules}"},
            {"template", nullptr},
            {"working_directory", "/home/ada/site"}}},
          {"icon", "icon.png"},
          {"id", id},
          {"keyboard_shortcut", i % 5 ? nlohmann::json(nullptr) : nlohmann::json({{"accel", "Alt+Shift+D"}})},
          {"name", "Deploy Site " + std::to_string(i)},
          {"updated_at", "2025-03-07T09:05:00Z"},
          {"version", 1}};
      // The temporary stream is closed at the end of the statement, so each file is fully written
      // before the next one begins.
      std::ofstream(commands / id / "command.json") << custom_commands::command_json_text(record);
    }
    return commands;
  }();
  return folder;
}

void BM_AllCustomCommands500(benchmark::State& state) {
  platform::shell::FakeShell shell{platform::shell::AppBuilder{}};
  custom_commands::CommandContext context = custom_commands::program_context();
  // The program's own context is kept except for the shell and the commands folder. The lambda
  // refers to the local shell, which is declared first and so outlives both the context and the
  // registry.
  context.app = [&shell] { return &shell; };
  context.commands_dir = []() -> sorvane::Result<fs::path> { return commands_folder(); };
  commands::CommandRegistry registry;
  custom_commands::bind_custom_command_commands(registry, context);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request("all_custom_commands", nlohmann::json::object(), answer));
    // There is no wait before this read, so the size is right only if the command has answered by
    // the time dispatch returns.
    bytes = answer->text.size();
    benchmark::DoNotOptimize(bytes);
  }
  // Reports the size of the last reply only, not a sum over the passes.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AllCustomCommands500)->Unit(benchmark::kMillisecond);

}  // namespace
