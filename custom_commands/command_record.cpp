/*
 * Turns command.json text into the record structs and the structs back into JSON values.
 * parse_custom_command goes through the overload for the whole command, whose execution and
 * keyboard_shortcut fields are read by the overloads for their own types. The serialize functions
 * mirror that nesting, and an absent optional becomes an explicit null, so readers of the reply
 * find the same members whatever the command holds.
 */
#include "custom_commands/command_record.h"

#include <cstdio>

namespace custom_commands {
namespace {

using nlohmann::json;

template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

sorvane::Result<void> read_json(sorvane::JsonReader& r, Keybinding& out) {
  // Every member has a default: the positional form may end anywhere.
  return sorvane::read_record(r, "Keybinding",
                              {sorvane::default_field("accel", out.accel), sorvane::default_field("ambi", out.ambi),
                               sorvane::default_field("displayName", out.displayName),
                               sorvane::default_field("global", out.global), sorvane::default_field("id", out.id),
                               sorvane::default_field("name", out.name), sorvane::default_field("style", out.style)});
}

// The order of the fields is part of the format: in the positional form ["script", "py"] sets mode
// and program, and the other four keep their defaults.
sorvane::Result<void> read_json(sorvane::JsonReader& r, CommandExecution& out) {
  return sorvane::read_record(
      r, "CommandExecution",
      {sorvane::required_field("mode", out.mode), sorvane::required_field("program", out.program),
       sorvane::default_field("script_path", out.script_path), sorvane::default_field("shell", out.shell),
       sorvane::default_field("template", out.template_),
       sorvane::default_field("working_directory", out.working_directory)});
}

// full_icon_path is left out on purpose, so a member of that name in the file is skipped like an
// unknown one. An absent version stays 1, while an explicit null is an error because the field is
// not optional.
sorvane::Result<void> read_json(sorvane::JsonReader& r, CustomCommand& out) {
  return sorvane::read_record(
      r, "CustomCommand",
      {sorvane::required_field("id", out.id), sorvane::default_field("version", out.version),
       sorvane::required_field("name", out.name), sorvane::default_field("description", out.description),
       sorvane::default_field("icon", out.icon), sorvane::required_field("execution", out.execution),
       sorvane::default_field("keyboard_shortcut", out.keyboard_shortcut),
       sorvane::default_field("created_at", out.created_at), sorvane::default_field("updated_at", out.updated_at)});
}

sorvane::Result<CustomCommand> parse_custom_command(std::string_view text) {
  return sorvane::read_json_text<CustomCommand>(text);
}

json serialize_command_execution(const CommandExecution& e) {
  return json{{"mode", e.mode},
              {"program", e.program},
              {"script_path", or_null(e.script_path)},
              {"shell", or_null(e.shell)},
              {"template", or_null(e.template_)},
              {"working_directory", or_null(e.working_directory)}};
}

json serialize_keybinding(const Keybinding& k) {
  return json{{"accel", k.accel},   {"ambi", k.ambi},      {"displayName", or_null(k.displayName)},
              {"global", k.global}, {"id", or_null(k.id)}, {"name", or_null(k.name)},
              {"style", k.style}};
}

// The order of the pairs here has no effect on the text, since nlohmann::json keeps object keys
// sorted.
json serialize_custom_command(const CustomCommand& c) {
  return json{{"created_at", or_null(c.created_at)},
              {"description", or_null(c.description)},
              {"execution", serialize_command_execution(c.execution)},
              {"full_icon_path", or_null(c.full_icon_path)},
              {"icon", or_null(c.icon)},
              {"id", c.id},
              {"keyboard_shortcut", c.keyboard_shortcut ? serialize_keybinding(*c.keyboard_shortcut) : json(nullptr)},
              {"name", c.name},
              {"updated_at", or_null(c.updated_at)},
              {"version", c.version}};
}

std::string command_json_text(const json& record) { return sorvane::write_json_pretty(record); }

std::string time_stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounds down to whole seconds, then clamps, so -5 s becomes the epoch and 999 ms are dropped.
  const auto seconds = std::max(floor<std::chrono::seconds>(when), sys_seconds{});
  // For 1741338300 s this is day 20154, 2025-03-07; the 32700 s left over are 09:05:00.
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  // A four-digit year needs 20 characters and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace custom_commands
