/*
 * Decides whether the launcher's key combination can be had and moves the launcher to another one
 * when it cannot. Availability comes from a brief trial grab, and proposals from running that
 * trial over a fixed candidate list, minus what other bindings use. At start the outcome is
 * settled in the registry first and in keybindings.json second, and recorded in an atomic flag.
 * The two commands answer from the registry and that flag once the shortcuts run, and from the
 * file and a fresh probe before that. A change made by command goes to the file first, so a failed
 * write leaves the running key alone.
 */
#include "shortcut_handler/launcher_key.h"

#include <sys/stat.h>

#include <atomic>
#include <iostream>

#include "platform/log.h"
#include "runtime/cells.h"
#include "runtime/error_reply.h"
#include "runtime/fatal.h"
#include "runtime/notices.h"
#include "shortcut_handler/global_shortcuts.h"
#include "shortcut_handler/handler_state.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/keybindings_reading.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace shortcut_handler {
namespace {

// The probe's grab identifier: the hot keys count theirs up from 1.
constexpr std::uint32_t kProbeId = 0xffffffffu;

// All four conditions must hold before the launcher's combination is worth probing at start. The
// `combo` check also lets callers dereference it after a true answer.
bool grabbed_as_hot_key(const ShortcutBinding& binding) {
  return binding.global && binding.ambi && binding.kind == BindingKind::Combo && binding.combo.has_value();
}

// None means that the key code has no symbol, so nothing can be probed. Callers that judge the
// current key take this as free, while propose_launcher_key skips such a candidate.
std::optional<platform::KeyChord> chord_of(const Combo& combo) {
  auto symbol = symbol_for_key_code(combo.key);
  if (!symbol) return std::nullopt;
  return platform::KeyChord{*symbol, grab_modifiers(combo.mask)};
}

// A key's name lower-cased with its first letter in capitals ("Space", "C").
std::string key_word(std::string_view name) {
  // Only ASCII letters change, whatever the locale: "PERIOD" becomes "Period" and "f5" becomes
  // "F5", while a leading digit stays as it is.
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

bool file_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// keybindings.json's bindings; none when the file is missing or is not a
// JSON object. "{}" counts as missing: the start fills it with the defaults.
std::optional<json> read_file_bindings(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto reading = read_keybindings_text(*text);
  if (reading.kind != KeybindingsReading::Kind::Object) return std::nullopt;
  return std::move(reading.object);
}

// Makes `accel` the launcher's key in keybindings.json, writing the defaults
// first when the file is missing or "{}" (the start would otherwise take the
// one entry written here for the user's whole set and write no defaults);
// the other entries stay as they are.
sorvane::Result<void> write_launcher_accel(const fs::path& path, const std::string& accel, std::ostream& out) {
  // Existence is tested apart from reading, so that a file which is there but cannot be read is
  // not overwritten with the defaults: it falls through to the read error below.
  const bool missing = !file_exists(path);
  auto text = read_text_file(path);
  if (missing || (text && read_keybindings_text(*text).kind == KeybindingsReading::Kind::Empty)) {
    SORVANE_TRY(write_default_keybindings(path, out));
    text = read_text_file(path);
  }
  if (!text) return sorvane::err("Failed to read keybindings.json: " + text.error());
  // Parsed afresh rather than taken from read_keybindings_text, which would add "ambi" to entries
  // lacking it and so change more than the launcher's key.
  auto bindings = sorvane::parse_value(*text);
  if (!bindings) return sorvane::err("Failed to parse keybindings.json: " + bindings.error());
  if (!bindings->is_object()) return sorvane::err(std::string("keybindings.json is not an object"));
  // The lookup inserts null when the launcher has no entry, and the next line turns null or any
  // other non-object into the default entry. An existing object keeps its other fields.
  json& entry = (*bindings)[kLauncherBinding];
  if (!entry.is_object()) entry = default_keybindings().at(kLauncherBinding);
  entry["accel"] = accel;
  auto written = write_keybindings_text(path, keybindings_text(*bindings));
  if (!written) return sorvane::err("Failed to write keybindings.json: " + written.error());
  return sorvane::ok();
}

std::optional<ShortcutBinding> launcher_binding_with(const std::string& accel) {
  // Both flags are set, so a result with a parsed combo is one that grabbed_as_hot_key accepts. A
  // combo can still be absent after a successful parse, which is why set_launcher_shortcut checks
  // for it separately.
  auto parsed = parse_binding({kLauncherBinding, accel, "Open Vantrel", true, true, BindingKind::Combo});
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

sorvane::Result<fs::path> keybindings_path(const platform::Paths& paths) {
  return paths.resolve(platform::Folder::AppData, kKeybindingsFileName);
}

// check_launcher_shortcut's answer.
json launcher_key_reply(const ShortcutHandlerState& state, platform::GlobalKeys& keys, const platform::Paths& paths) {
  const bool started = state.started.load();
  std::string accel;
  std::vector<ShortcutBinding> bindings;
  if (started) {
    if (auto binding = state.registry.find(kLauncherBinding)) accel = binding->accel;
    bindings = state.registry.all();
  } else {
    // The first run: the file, when there is one, else the defaults.
    std::optional<json> file;
    // A path that cannot be resolved is treated like a missing file, and the answer then describes
    // the defaults.
    if (auto path = keybindings_path(paths)) file = read_file_bindings(*path);
    const json& value = file ? *file : default_keybindings();
    // A file that is an object but has no launcher entry leaves `accel` empty; the default key is
    // not filled in for it.
    auto entry = value.find(kLauncherBinding);
    if (entry != value.end() && entry->is_object()) {
      auto text = entry->find("accel");
      if (text != entry->end() && text->is_string()) accel = text->get<std::string>();
    }
    // A throwaway registry turns the file's entries into parsed bindings for the proposal search,
    // leaving the handler's own registry untouched before start.
    ShortcutRegistry from_file;
    store_bindings(value, from_file);
    bindings = from_file.all();
  }
  // Stays false for a cleared key, and before start also for one that does not parse, so these get
  // a proposal too.
  bool free = false;
  if (!accel.empty()) {
    if (started) {
      free = state.launcher_key_free.load() != 0;
    } else if (auto combo = parse_combo_accelerator(accel)) {
      auto chord = chord_of(*combo);
      // Only Taken counts as not free. With "alt+space" held elsewhere the probe gives Taken,
      // `free` is false and the search may offer "ctrl+space".
      free = !chord || probe_chord(keys, *chord) != platform::GrabStatus::Taken;
    }
  }
  std::optional<std::string> proposal;
  if (!free) proposal = propose_launcher_key(keys, bindings);
  return json{{"accel", accel},
              {"label", accelerator_label(accel)},
              {"free", free},
              {"proposal", proposal ? json(*proposal) : json(nullptr)},
              {"proposalLabel", proposal ? json(accelerator_label(*proposal)) : json(nullptr)}};
}

void set_launcher_shortcut(commands::CommandRequest request, const commands::args::SetLauncherShortcut& args,
                           ShortcutHooks& hooks, ShortcutHandlerState& state) {
  const std::string& accel = args.accel;
  auto binding = launcher_binding_with(accel);
  if (!binding || !binding->combo) {
    return commands::respond_json(std::move(request), runtime::error_reply("Invalid combo accelerator: " + accel));
  }
  auto path = keybindings_path(platform::paths());
  if (!path) {
    return commands::respond_json(std::move(request),
                                  runtime::error_reply("Failed to get app data dir: " + path.error()));
  }
  std::ostream& out = hooks.out ? *hooks.out : std::cout;
  // Written before anything in memory changes: on failure the caller gets the error while
  // registry, hot keys and tray keep the old key.
  if (auto written = write_launcher_accel(*path, accel, out); !written) {
    return commands::respond_json(std::move(request), runtime::error_reply(written.error()));
  }
  platform::GlobalKeys& keys = platform::global_keys();
  // Before start the file alone changes, and the reply at the end reads the new key back from it.
  if (state.started.load()) {
    // Probed while no binding of this program holds it.
    bool used = false;
    for (const auto& other : state.registry.all()) {
      // Another binding of this program may already hold the same combination. It then counts as
      // free and the `||` below skips the probe, whose release could drop that binding's grab.
      if (other.name != kLauncherBinding && grabbed_as_hot_key(other) && other.combo == binding->combo) used = true;
    }
    auto chord = chord_of(*binding->combo);
    const bool free = used || !chord || probe_chord(keys, *chord) != platform::GrabStatus::Taken;
    reset_recognition_state(state);
    // Stored before the two hooks run, so that a look into the registry from either of them finds
    // the new key.
    state.registry.store(*binding);
    if (hooks.hot_keys.bound()) hooks.hot_keys.get()->register_carbon_hotkeys();
    if (hooks.update_tray_launcher_accelerator.bound()) hooks.update_tray_launcher_accelerator.get()();
    // Must precede the reply, which reads this flag instead of probing once the shortcuts run.
    state.launcher_key_free.store(free ? 1 : 0);
  }
  platform::log_stream(platform::LogLevel::Info, out)
      << "[shortcut_handler]: the launcher opens with '" << accel << "'" << std::endl;
  commands::respond_json(std::move(request), launcher_key_reply(state, keys, platform::paths()));
}

}  // namespace

// Works on the text alone and does not check that the accelerator is valid. Parts are split at
// '+', stripped of spaces and skipped when empty: " ctrl ++period" gives "Ctrl", nothing and
// "Period", joined as "Ctrl+Period". The side of a modifier is dropped.
std::string accelerator_label(std::string_view accel) {
  std::string label;
  std::string_view rest = accel;
  while (!rest.empty()) {
    const auto plus = rest.find('+');
    std::string_view part = rest.substr(0, plus);
    // The test for npos ends the loop after the last part: npos + 1 wraps to 0, and substr(0)
    // would return the same text for ever.
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) continue;
    std::string word;
    if (auto modifier = parse_side_modifier(part)) {
      switch (modifier->modifier) {
        case Modifier::Command: word = "Super"; break;
        case Modifier::Shift: word = "Shift"; break;
        case Modifier::Option: word = "Alt"; break;
        case Modifier::Control: word = "Ctrl"; break;
        case Modifier::None: break;
      }
    } else {
      word = key_word(part);
    }
    if (!label.empty()) label += '+';
    label += word;
  }
  return label;
}

std::optional<platform::KeyChord> accelerator_chord(std::string_view accel) {
  auto combo = parse_combo_accelerator(accel);
  if (!combo) return std::nullopt;
  return chord_of(*combo);
}

platform::GrabStatus probe_chord(platform::GlobalKeys& keys, platform::KeyChord chord) {
  const platform::GrabStatus status = keys.grab_hot_key(kProbeId, chord);
  // Let go only after Ok, since any other status means that nothing was grabbed under this id. The
  // status is passed on unchanged, so callers choose how strict to be.
  if (status == platform::GrabStatus::Ok) keys.ungrab_hot_key(kProbeId);
  return status;
}

std::optional<std::string> propose_launcher_key(platform::GlobalKeys& keys,
                                                const std::vector<ShortcutBinding>& bindings) {
  for (const char* candidate : kLauncherKeyCandidates) {
    auto combo = parse_combo_accelerator(candidate);
    if (!combo) continue;
    bool used = false;
    for (const auto& binding : bindings) {
      // Compared by parsed mask and key, not by spelling. A binding counts even when it is not
      // grabbed as a hot key, because two actions on one combination would still clash.
      if (binding.name != kLauncherBinding && binding.combo && binding.combo->mask == combo->mask &&
          binding.combo->key == combo->key) {
        used = true;
      }
    }
    auto chord = chord_of(*combo);
    // The probe comes last, so a combination in use is never grabbed here. Ok is required, which
    // is stricter than the "not Taken" asked of the current key: a candidate must be shown to
    // work.
    if (!used && chord && probe_chord(keys, *chord) == platform::GrabStatus::Ok) return std::string(candidate);
  }
  return std::nullopt;
}

void settle_launcher_key(const LauncherKeySetup& setup) {
  if (!setup.registry || !setup.free) runtime::fatal("the launcher's key is settled without its state");
  std::ostream& err = setup.err ? *setup.err : std::cerr;
  platform::GlobalKeys& keys = setup.keys ? *setup.keys : platform::global_keys();
  auto binding = setup.registry->find(kLauncherBinding);
  std::optional<platform::KeyChord> chord;
  // A missing, side-specific or non-global launcher binding leaves `chord` empty, which ends below
  // with the flag at 1 and no notice.
  if (binding && grabbed_as_hot_key(*binding)) chord = chord_of(*binding->combo);
  // Not a grabbed combination (none, cleared, a key the grammar cannot
  // grab): the hot keys' registration reports what it cannot grab.
  if (!chord || probe_chord(keys, *chord) != platform::GrabStatus::Taken) {
    setup.free->store(1);
    return;
  }
  auto notify = setup.notify ? setup.notify : [](std::string text) { runtime::emit_notification(std::move(text)); };
  const std::string taken = accelerator_label(binding->accel);
  err << "[shortcut_handler]: the launcher's key '" << binding->accel << "' is held by another program" << std::endl;
  auto proposal = propose_launcher_key(keys, setup.registry->all());
  std::optional<ShortcutBinding> replacement;
  if (proposal) replacement = launcher_binding_with(*proposal);
  // Without a usable replacement the registry, the file and the tray keep the taken key; only the
  // flag and the notice tell of it.
  if (!replacement) {
    setup.free->store(0);
    notify(taken + " is taken by another program: choose a key for Vantrel in Settings");
    return;
  }
  // launcher_binding_with puts in a fixed title, so the one the old binding carried is copied
  // over.
  replacement->display_name = binding->display_name;
  setup.registry->store(*replacement);
  setup.free->store(1);
  // The registry already has the new key, so a failure here is logged and the key still works for
  // this run. The file then keeps the old one.
  if (auto path = keybindings_path(*setup.paths); !path) {
    err << "[shortcut_handler]: keybindings.json keeps '" << binding->accel << "': " << path.error() << std::endl;
  } else if (auto written = write_launcher_accel(*path, *proposal, err); !written) {
    err << "[shortcut_handler]: keybindings.json keeps '" << binding->accel << "': " << written.error() << std::endl;
  }
  notify(taken + " is taken: Vantrel now opens with " + accelerator_label(*proposal));
  if (setup.update_tray) setup.update_tray();
}

void bind_launcher_key_commands(commands::CommandRegistry& registry, ShortcutHooks& hooks,
                                ShortcutHandlerState& state) {
  // The handlers capture by reference, so `state`, and `hooks` for the setter, must outlive the
  // registry's use of them.
  registry.bind<commands::args::CheckLauncherShortcut>([&state](commands::CommandRequest request) {
    commands::respond_json(std::move(request), launcher_key_reply(state, platform::global_keys(), platform::paths()));
  });
  registry.bind<commands::args::SetLauncherShortcut>(
      [&hooks, &state](commands::CommandRequest request, const commands::args::SetLauncherShortcut& args) {
        set_launcher_shortcut(std::move(request), args, hooks, state);
      });
}

}  // namespace shortcut_handler
