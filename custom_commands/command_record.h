#pragma once
// A custom command as stored in commands/<id>/command.json, and how it runs.
//
// The commands folder of the application data holds one folder per command,
// named by its identifier:
//
//   commands/<id>/command.json      the record below
//   commands/<id>/history/<ms>.log  one output log per run
//   commands/<id>/icon.<ext>        the command's own copy of its icon
//
// command.json as the program writes it: one pretty-printed object (two-space
// indent, no line break after the final brace) whose members stand in byte
// order at every level, every member present (null when it has no value):
//
//   created_at, description, execution {mode, program, script_path, shell,
//   template, working_directory}, icon, id, keyboard_shortcut, name,
//   updated_at, version
//
// An update keeps the members it does not set, unknown ones included. The
// reader is strict (one JSON value, depth 128) and also takes each record as
// a positional array of its members in declaration order.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sorvane-common/json.h"

namespace custom_commands {

// The shortcut binding of a command (a keybindings.json entry); members
// beyond these are skipped when reading.
struct Keybinding {
  std::string accel;
  bool ambi = true;
  std::optional<std::string> displayName;
  bool global = true;
  std::optional<std::uint32_t> id;
  std::optional<std::string> name;
  std::string style = "combo";
};

// How a command runs. "shell": `program` gets "-c" and the `shell` text;
// "script": `program` gets `script_path` and the arguments built from
// `template`. Any other mode reads, and running refuses it.
struct CommandExecution {
  std::string mode;
  std::string program;
  std::optional<std::string> script_path = {};
  std::optional<std::string> shell = {};
  std::optional<std::string> template_ = {};  // the member "template"
  std::optional<std::string> working_directory = {};
};

struct CustomCommand {
  std::string id;
  std::uint32_t version = 1;
  std::string name;
  std::optional<std::string> description;
  // A file name in the command's folder, or an absolute path.
  std::optional<std::string> icon;
  CommandExecution execution;
  std::optional<Keybinding> keyboard_shortcut;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  // Never read from or written to command.json: the listing fills it with
  // the icon's path when that file exists.
  std::optional<std::string> full_icon_path;
};

sorvane::Result<void> read_json(sorvane::JsonReader& r, Keybinding& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, CommandExecution& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, CustomCommand& out);

// The record in a command.json text, or the reader's error text.
sorvane::Result<CustomCommand> parse_custom_command(std::string_view text);

// The execution as a JSON object with all six members, null for an absent
// one.
nlohmann::json serialize_command_execution(const CommandExecution& execution);

nlohmann::json serialize_keybinding(const Keybinding& binding);

// The command as the list reply carries it: every member of the record plus
// full_icon_path, absent values as null.
nlohmann::json serialize_custom_command(const CustomCommand& command);

// The text of command.json for a record object.
std::string command_json_text(const nlohmann::json& record);

// The UTC time of `when` as "2025-03-07T09:05:00Z" (whole seconds; a time
// before 1970 gives the epoch).
std::string time_stamp(std::chrono::system_clock::time_point when);

}  // namespace custom_commands
