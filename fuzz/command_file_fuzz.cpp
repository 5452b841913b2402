// A custom command's command.json: the record the listing and a run read
// (never a crash, an error text on failure), the record written back, which
// reads to the same record, the argument vector a run builds from it, and the
// generic value the editor and an update read, which an update writes back
// and reads again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "custom_commands/command_arguments.h"
#include "custom_commands/command_record.h"
#include "sorvane-common/json.h"

namespace cc = custom_commands;

namespace {

// The record as command.json holds it: what the list reply carries, less the
// member the listing adds.
nlohmann::json stored_form(const cc::CustomCommand& command) {
  nlohmann::json record = cc::serialize_custom_command(command);
  record.erase("full_icon_path");
  return record;
}

void check_run(const cc::CommandExecution& execution) {
  const std::optional<std::string>& text = execution.mode == "shell" ? execution.shell : execution.template_;
  cc::CommandParameters parameters;
  // Values that need every kind of quoting.
  const char* values[] = {"", "plain-value", "it's \"quoted\" $HOME `id` \\", "line\nbreak"};
  std::size_t n = 0;
  if (text) {
    for (const auto& name : cc::parameter_names(*text)) {
      if (name.empty()) std::abort();
      parameters[name] = values[n++ % 4];
    }
  }
  for (const auto& given : {std::optional<cc::CommandParameters>{}, std::optional(parameters)}) {
    const auto arguments = cc::run_arguments(execution, given);
    if (execution.mode == "shell") {
      // Only a filled placeholder can be refused: one whose value cannot
      // stand where it is.
      if (!arguments) {
        if (!given || !arguments.error().starts_with("the value of {")) std::abort();
      } else if (arguments->args.size() != 2 || arguments->args[0] != "-c" || (!given && !arguments->env.empty())) {
        std::abort();
      }
    } else if (execution.mode != "script" && arguments) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto command = cc::parse_custom_command(text);
  if (!command && command.error().empty()) std::abort();
  if (command) {
    if (command->full_icon_path) std::abort();
    const nlohmann::json record = stored_form(*command);
    auto again = cc::parse_custom_command(cc::command_json_text(record));
    if (!again || stored_form(*again) != record) std::abort();
    check_run(command->execution);
  }

  auto value = sorvane::parse_value(text);
  if (!value) return 0;
  // An update sets a few members of the stored object and writes it whole.
  if (value->is_object()) (*value)["updated_at"] = "2025-03-07T09:05:00Z";
  auto written = sorvane::parse_value(cc::command_json_text(*value));
  if (!written || *written != *value) std::abort();
  return 0;
}
