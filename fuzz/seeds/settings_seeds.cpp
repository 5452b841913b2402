// Seeds of the settings and theme readers, written by their own writers.
#include <stdexcept>

#include "application_settings/application_settings.h"
#include "application_settings/builtin_themes.h"
#include "application_settings/custom_theme.h"
#include "fuzz/seeds/seeds.h"
#include "shortcut_handler/keybindings_file.h"
#include "sorvane-common/json.h"

namespace fuzz_seeds {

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
  if (!pretty || !compact) throw std::runtime_error("settings");
  out.push_back({"settings_json", {{"pretty.json", *pretty}, {"compact.json", *compact}}});

  TargetSeeds themes{"theme_file", {}};
  for (const auto* theme : {&application_settings::default_light_theme(), &application_settings::default_dark_theme()}) {
    sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
    application_settings::write_custom_theme(w, *theme);
    themes.seeds.emplace_back(theme->id + ".json", w.take());
  }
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
  nlohmann::json older = defaults;
  for (auto& [name, entry] : older.items()) entry.erase("ambi");
  older["realm:work"] = {{"accel", "cmd+1"}, {"global", true}, {"name", "realm:work"}, {"style", "combo"}};
  older["cmd:42"] = {{"accel", "ctrl+alt+k"}, {"global", false}, {"name", "cmd:42"}, {"style", "combo"}};
  out.push_back({"keybindings",
                 {{"defaults.json", shortcut_handler::keybindings_text(defaults)},
                  {"older.json", shortcut_handler::keybindings_text(older)},
                  {"empty.json", "{}"}}});
}

}  // namespace fuzz_seeds
