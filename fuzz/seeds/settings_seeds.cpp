// Seeds of the settings and theme readers, written by their own writers.
#include <stdexcept>

#include "application_settings/application_settings.h"
#include "application_settings/builtin_themes.h"
#include "application_settings/custom_theme.h"
#include "custom_commands/command_record.h"
#include "fuzz/seeds/seeds.h"
#include "shortcut_handler/keybindings_file.h"
#include "sorvane-common/json.h"

namespace fuzz_seeds {

// Appends four entries to out: settings_json, theme_file, keybindings and command_file. The
// context is filled with fixed values, so nothing in it depends on the machine that makes the
// seeds.
void add_settings_seeds(std::vector<TargetSeeds>& out) {
  application_settings::DefaultsContext context;
  context.vault = "/home/user/Documents";
  context.home_folder = "/home/user";
  context.download_folder = "/home/user/Downloads";
  context.locale = "de_DE";
  context.currency = "EUR";
  context.dark = true;
  const auto settings = application_settings::settings_from_context(context);
  auto pretty = application_settings::write_settings_json(settings);
  auto compact = application_settings::write_settings_compact(settings);
  // Both results are dereferenced below, so a failed write has to stop here. main catches nothing,
  // so the throw ends the run before any seed is written.
  if (!pretty || !compact) throw std::runtime_error("settings");
  out.push_back({"settings_json", {{"pretty.json", *pretty}, {"compact.json", *compact}}});

  TargetSeeds themes{"theme_file", {}};
  // The list holds pointers, so the themes are not copied. Each id becomes a file name, so the two
  // must differ or the second file would overwrite the first.
  for (const auto* theme :
       {&application_settings::default_light_theme(), &application_settings::default_dark_theme()}) {
    sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
    application_settings::write_custom_theme(w, *theme);
    themes.seeds.emplace_back(theme->id + ".json", w.take());
  }
  // A hand-written theme with only an id and a name, where the two above come whole from
  // write_custom_theme.
  sorvane::JsonWriter user(sorvane::JsonStyle::Pretty);
  user.begin_object();
  user.key("id");
  user.value("my-theme");
  user.key("name");
  user.value("My theme");
  user.end_object();
  themes.seeds.emplace_back("user.json", user.take());
  out.push_back(std::move(themes));

  // keybindings.json as the program writes it, an older file whose entries
  // lack "ambi" and hold a realm binding, and the empty object.
  const auto& defaults = shortcut_handler::default_keybindings();
  // The edits below work on this separate value, so defaults is still unchanged when defaults.json
  // is written from it. Erasing by key does nothing for an entry that has no "ambi".
  nlohmann::json older = defaults;
  for (auto& [name, entry] : older.items()) entry.erase("ambi");
  older["realm:work"] = {{"accel", "cmd+1"}, {"global", true}, {"name", "realm:work"}, {"style", "combo"}};
  older["cmd:42"] = {{"accel", "ctrl+alt+k"}, {"global", false}, {"name", "cmd:42"}, {"style", "combo"}};
  out.push_back({"keybindings",
                 {{"defaults.json", shortcut_handler::keybindings_text(defaults)},
                  {"older.json", shortcut_handler::keybindings_text(older)},
                  {"empty.json", "{}"}}});

  // command.json as the program writes it: a shell command as made, a script
  // command with a template, an icon and a shortcut after an update, and a
  // record whose update kept a member it does not know.
  using custom_commands::CustomCommand;
  // Gives the record without full_icon_path. It returns a fresh JSON value on each call, so a
  // caller may change the result without touching the command.
  auto stored = [](const CustomCommand& command) {
    nlohmann::json record = custom_commands::serialize_custom_command(command);
    record.erase("full_icon_path");
    return record;
  };
  CustomCommand shell;
  shell.id = "7f3c2a9e-1b4d-4c8e-9a6f-2d5e8b1c0a47";
  shell.name = "Deploy";
  shell.description = "Custom Command for /bin/sh";
  shell.execution.mode = "shell";
  shell.execution.program = "/bin/sh";
  shell.execution.shell = "rsync -a {source} \"{target:/srv}\"";
  // One assignment sets both times, as for a command never updated; the script below has a later
  // updated_at instead.
  shell.created_at = shell.updated_at = "2025-03-07T09:05:00Z";
  CustomCommand script;
  script.id = "c41d7e02-58ab-4f19-8e3c-6a0b9d2f7e15";
  script.name = "Resize images";
  script.description = "Shrinks the photos of a folder";
  script.icon = "icon.png";
  script.execution.mode = "script";
  script.execution.program = "/usr/bin/python3";
  script.execution.script_path = "/home/user/bin/resize.py";
  script.execution.template_ = "--width {width:800} {folder?}";
  script.execution.working_directory = "/home/user/Pictures";
  // The shortcut is empty until emplace(), and the two assignments through -> need it to exist.
  script.keyboard_shortcut.emplace();
  script.keyboard_shortcut->accel = "ctrl+alt+r";
  script.keyboard_shortcut->name = "cmd:c41d7e02";
  script.created_at = "2025-03-07T09:05:00Z";
  script.updated_at = "2025-04-01T18:30:12Z";
  // The extra member goes into the JSON and not into the CustomCommand, and shell.json is made
  // from its own stored(shell) call, so it does not carry "pinned".
  nlohmann::json kept = stored(shell);
  kept["pinned"] = true;
  out.push_back({"command_file",
                 {{"shell.json", custom_commands::command_json_text(stored(shell))},
                  {"script.json", custom_commands::command_json_text(stored(script))},
                  {"unknown-member.json", custom_commands::command_json_text(kept)}}});
}

}  // namespace fuzz_seeds
