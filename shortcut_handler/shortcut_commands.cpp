/*
 * Carries out the page's shortcut edits on the running registry, the system hot keys and
 * keybindings.json. Registering and unregistering change the registry first, have the hot keys
 * registered again, and only then read, edit and rewrite the file; toggling looks the entry up in
 * the file first. An edit checks its hooks and then drops pending presses, so a call refused for
 * an unbound hook leaves even those alone. There is no rollback: when a file step fails after the
 * registry changed, the error reply goes out and the running binding keeps its new state.
 */
#include "shortcut_handler/shortcut_commands.h"

#include <sys/stat.h>

#include <iostream>
#include <string>

#include "platform/log.h"
#include "runtime/cells.h"
#include "runtime/context_streams.h"
#include "runtime/error_reply.h"
#include "shortcut_handler/handler_state.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/launcher_key.h"
#include "shortcut_handler/shortcut_state.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace shortcut_handler {
namespace {

using commands::CommandRequest;

constexpr const char* kOpenVantrel = "openVantrel";

bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "app:<bundle id>" and "cmd:<command id>"; every other name, realms
// included, is handled like a built-in binding.
bool is_user_binding(std::string_view name) {
  return name.size() >= 4 && (has_prefix(name, "app:") || has_prefix(name, "cmd:"));
}

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The hooks a command on `name` needs; the refusal text when one is unbound.
std::optional<std::string> missing_hook(const ShortcutHooks& hooks, std::string_view name, bool tray_used) {
  // The hot keys come first, so with both hooks unbound the reply is kHotKeysUnbound. Toggling
  // passes tray_used as false, since it does not call the tray hook.
  if (!hooks.hot_keys.bound()) return std::string(kHotKeysUnbound);
  if (tray_used && name == kOpenVantrel && !hooks.update_tray_launcher_accelerator.bound()) {
    return std::string(kTrayUnbound);
  }
  return std::nullopt;
}

sorvane::Result<fs::path> app_keybindings_path() {
  return platform::paths().resolve(platform::Folder::AppData, kKeybindingsFileName);
}

// Reads and parses the file; the error is the command's reply text.
sorvane::Result<json> read_bindings(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return sorvane::err("Failed to read keybindings.json: " + text.error());
  auto value = sorvane::parse_value(*text);
  if (!value) return sorvane::err("Failed to parse keybindings.json: " + value.error());
  // The editing commands index the value by name, which throws on an array or a number, so such
  // shapes stop here as an error reply.
  if (!value->is_object()) return sorvane::err(std::string("keybindings.json is not an object"));
  return std::move(value).value();
}

sorvane::Result<void> write_bindings(const fs::path& path, const json& bindings) {
  // The writer takes any parsed value, so serialising cannot fail.
  auto written = write_keybindings_text(path, keybindings_text(bindings));
  if (!written) return sorvane::err("Failed to write keybindings.json: " + written.error());
  return sorvane::ok();
}

// The binding the `shortcut` argument describes, or the refusal text.
sorvane::Result<ShortcutBinding> binding_of(const std::string& name, const json& shortcut) {
  if (!shortcut.is_object()) return sorvane::err(std::string("Missing or empty 'accel' field"));
  auto accel = shortcut.find("accel");
  if (accel == shortcut.end() || !accel->is_string() || accel->get_ref<const std::string&>().empty()) {
    return sorvane::err(std::string("Missing or empty 'accel' field"));
  }
  auto display = shortcut.find("displayName");
  if (display == shortcut.end() || !display->is_string()) {
    return sorvane::err(std::string("Missing or invalid 'displayName' field"));
  }
  // Only a literal false switches a flag off; an absent key, null or a string such as "no" counts
  // as true.
  auto flag = [&](const char* key) {
    auto it = shortcut.find(key);
    return it == shortcut.end() || !it->is_boolean() || it->get<bool>();
  };
  auto style = shortcut.find("style");
  BindingSpec spec;
  spec.name = name;
  spec.accel = accel->get<std::string>();
  spec.display_name = display->get<std::string>();
  spec.global = flag("global");
  spec.ambi = flag("ambi");
  // A string style is viewed inside `shortcut` without a copy, so `shortcut` must stay alive
  // through the call; a missing or non-string style is passed as an empty view.
  spec.kind = binding_kind(style != shortcut.end() && style->is_string() ? style->get_ref<const std::string&>()
                                                                         : std::string_view());
  return parse_binding(std::move(spec));
}

// What the file keeps of a `shortcut` argument under `name`.
json entry_of(const std::string& name, const json& shortcut) {
  if (is_user_binding(name)) {
    json entry = shortcut;
    for (const char* dropped : {"icon", "iconPath", "category", "bundleId", "commandId"}) entry.erase(dropped);
    return entry;
  }
  // Any other name gets exactly these six keys, null where the argument has none: {"accel":
  // "cmd+2", "displayName": "R", "realmId": "r1"} keeps accel and displayName, loses realmId, and
  // gains null for ambi, global, id and style.
  json entry = json::object();
  for (const char* kept : {"accel", "ambi", "displayName", "global", "id", "style"}) {
    auto it = shortcut.find(kept);
    entry[kept] = it == shortcut.end() ? json(nullptr) : *it;
  }
  return entry;
}

// Works in two halves. Up to the store, a bad argument costs only the pending presses; from there
// on the new binding is live, and a failing file step answers with an error without taking it
// back.
commands::args::RegisterShortcut::Reply register_shortcut(const commands::args::RegisterShortcut& args,
                                                          ShortcutHooks& hooks, ShortcutHandlerState& state) {
  const std::string& name = args.name;
  const json& shortcut = args.shortcut;
  if (auto missing = missing_hook(hooks, name, true)) return commands::error_reply(*missing);

  reset_recognition_state(state);
  // Checked before anything changes: a refused accelerator leaves the
  // running binding and the file as they were.
  auto binding = binding_of(name, shortcut);
  if (!binding) return commands::error_reply(binding.error());
  // Copied because the next line moves the binding away, while the log line at the end still needs
  // the accelerator.
  const std::string accel = binding->accel;
  state.registry.store(std::move(binding).value());
  // Must follow the store, since the hot keys are registered from what the registry holds at that
  // moment.
  hooks.hot_keys.get()->register_carbon_hotkeys();

  auto path = app_keybindings_path();
  if (!path) return commands::error_reply("Failed to get app data dir: " + path.error());
  // A first edit without a file writes the defaults before adding the entry, so the file ends up
  // with the other bindings too and not with this one alone.
  if (!path_exists(*path)) {
    if (auto written = write_default_keybindings(*path, runtime::out_of(hooks)); !written) {
      return commands::error_reply("Failed to write keybindings.json: " + written.error());
    }
  }
  // Read back even when the defaults were just written. An entry already under the name is then
  // replaced whole, not merged.
  auto bindings = read_bindings(*path);
  if (!bindings) return commands::error_reply(bindings.error());
  (*bindings)[name] = entry_of(name, shortcut);
  if (auto written = write_bindings(*path, *bindings); !written) return commands::error_reply(written.error());

  if (name == kOpenVantrel) hooks.update_tray_launcher_accelerator.get()();
  platform::log_stream(platform::LogLevel::Info, runtime::out_of(hooks))
      << "[vantrel]: registered shortcut '" << name << "' with accel '" << accel << "'" << std::endl;
  return commands::Success{};
}

commands::args::UnregisterShortcut::Reply unregister_shortcut(const commands::args::UnregisterShortcut& args,
                                                              ShortcutHooks& hooks, ShortcutHandlerState& state) {
  const std::string& name = args.name;
  if (auto missing = missing_hook(hooks, name, true)) return commands::error_reply(*missing);
  auto& out = runtime::out_of(hooks);

  reset_recognition_state(state);
  state.registry.remove(name);
  hooks.hot_keys.get()->register_carbon_hotkeys();

  auto path = app_keybindings_path();
  if (!path) return commands::error_reply("Failed to get app data dir: " + path.error());
  // Without a file there is no entry to clear, so the registry change alone counts as success;
  // unlike registering, this does not create the file.
  if (!path_exists(*path)) {
    platform::log_stream(platform::LogLevel::Info, out)
        << "[vantrel]: unregistered shortcut '" << name << "' (no keybindings file)" << std::endl;
    return commands::Success{};
  }
  auto bindings = read_bindings(*path);
  if (!bindings) return commands::error_reply(bindings.error());
  // A user entry goes away whole, while a built-in one keeps its other keys and loses just the
  // accelerator: "cmd+shift+c" becomes "" and an ambi of true stays.
  if (is_user_binding(name)) {
    bindings->erase(name);
    platform::log_stream(platform::LogLevel::Info, out)
        << "[vantrel]: unregistered dynamic shortcut '" << name << "'" << std::endl;
  } else {
    auto entry = bindings->find(name);
    // Success with a warning: the binding is already gone from the registry and nothing in the
    // file needs writing.
    if (entry == bindings->end()) {
      out << "[vantrel]: warning - vantrel shortcut '" << name << "' not found in keybindings.json" << std::endl;
      return commands::Success{};
    }
    if (!entry->is_object()) return commands::error_reply("Shortcut '" + name + "' is not an object");
    (*entry)["accel"] = "";
    out << "[vantrel]: cleared accel for vantrel shortcut '" << name << "'" << std::endl;
  }
  if (auto written = write_bindings(*path, *bindings); !written) return commands::error_reply(written.error());
  if (name == kOpenVantrel) hooks.update_tray_launcher_accelerator.get()();
  return commands::Success{};
}

// Takes the file as the authority: a name without an entry there is refused before the registry or
// the hot keys are touched. Only a failing write comes after the running binding has changed.
commands::args::ToggleAmbidextrous::Reply toggle_ambidextrous(const commands::args::ToggleAmbidextrous& args,
                                                              ShortcutHooks& hooks, ShortcutHandlerState& state) {
  const std::string& name = args.name;
  const bool ambi = args.ambi;
  if (auto missing = missing_hook(hooks, name, false)) return commands::error_reply(*missing);

  reset_recognition_state(state);
  auto path = app_keybindings_path();
  if (!path) return commands::error_reply("Failed to get app data dir: " + path.error());
  auto bindings = read_bindings(*path);
  if (!bindings) return commands::error_reply(bindings.error());
  auto entry = bindings->find(name);
  if (entry == bindings->end()) return commands::error_reply("Shortcut '" + name + "' not found");
  if (!entry->is_object()) return commands::error_reply("Shortcut '" + name + "' is not an object");
  (*entry)["ambi"] = ambi;

  state.registry.set_ambi(name, ambi);
  hooks.hot_keys.get()->register_carbon_hotkeys();
  if (auto written = write_bindings(*path, *bindings); !written) return commands::error_reply(written.error());
  runtime::out_of(hooks) << "[vantrel]: set ambidextrous=" << (ambi ? "true" : "false") << " for shortcut '" << name
                         << "'" << std::endl;
  return commands::Success{};
}

// Does not go through read_bindings, which insists on an object: here a file holding an array is
// returned as it is. A missing file is an error, and no defaults are written.
commands::args::LoadKeyboardShortcuts::Reply load_keyboard_shortcuts() {
  auto path = app_keybindings_path();
  if (!path) return commands::error_reply("Failed to resolve keybindings.json path: " + path.error());
  auto text = read_text_file(*path);
  if (!text) return commands::error_reply("Failed to read keybindings.json: " + text.error());
  auto value = sorvane::parse_value(*text);
  if (!value) return commands::error_reply("Error parsing keybindings.json: " + value.error());
  return commands::replies::LoadKeyboardShortcutsReply{.keybindings = std::move(value).value()};
}

// The hotkey itself is not kept: the decoding checks that the call sent one.
commands::Success save_hotkey(const commands::args::SaveHotkey&) { return {}; }

}  // namespace

// A null pointer or an empty function leaves its hook unbound. The parameters hide the members of
// the same name, hence `this->`.
ShortcutHooks::ShortcutHooks(HotKeys* hot_keys, std::function<void()> update_tray, std::ostream* out) : out(out) {
  if (hot_keys) this->hot_keys.bind(hot_keys);
  if (update_tray) update_tray_launcher_accelerator.bind(std::move(update_tray));
}

// The lambdas capture by reference, so `hooks` and `state` must outlive every call dispatched
// through the registry. The hooks are examined at each call, which lets their owners bind them
// after this has run.
void bind_shortcut_commands(commands::CommandRegistry& registry, ShortcutHooks& hooks, ShortcutHandlerState& state) {
  bind_launcher_key_commands(registry, hooks, state);
  registry.bind<commands::args::RegisterShortcut>(
      [&hooks, &state](const commands::args::RegisterShortcut& args) { return register_shortcut(args, hooks, state); });
  registry.bind<commands::args::UnregisterShortcut>([&hooks, &state](const commands::args::UnregisterShortcut& args) {
    return unregister_shortcut(args, hooks, state);
  });
  registry.bind<commands::args::ToggleAmbidextrous>([&hooks, &state](const commands::args::ToggleAmbidextrous& args) {
    return toggle_ambidextrous(args, hooks, state);
  });
  registry.bind<commands::args::LoadKeyboardShortcuts>(load_keyboard_shortcuts);
  registry.bind<commands::args::SaveHotkey>(save_hotkey);
  // Sets a plain switch, not a counter: one engage undoes any number of disengages.
  registry.bind<commands::args::EngageChordSystem>([&state] {
    state.chords_disengaged.store(false);
    return commands::Success{};
  });
  registry.bind<commands::args::DisengageChordSystem>([&state] {
    // The flag first, so no new chord starts while the pending one is dropped.
    state.chords_disengaged.store(true);
    state.chord.clear();
    return commands::Success{};
  });
}

}  // namespace shortcut_handler
