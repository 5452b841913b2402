// keybindings.json: what start-up makes of any bytes (never a failure), the
// realm bindings it would drop, and the written form of an object that reads,
// which reads back to the same object with nothing left to upgrade.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "shortcut_handler/keybindings_reading.h"

using shortcut_handler::KeybindingsReading;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const KeybindingsReading reading = shortcut_handler::read_keybindings_text(text);
  if (reading.kind == KeybindingsReading::Kind::Invalid && reading.error.empty()) std::abort();
  if (reading.kind != KeybindingsReading::Kind::Object) return 0;
  if (!reading.object.is_object()) std::abort();
  static const std::set<std::string> realms{"work", "home"};
  for (const auto& key : shortcut_handler::orphaned_realm_keys(reading.object, realms)) {
    if (!key.starts_with("realm:") || realms.contains(key.substr(6))) std::abort();
  }
  const std::string written = shortcut_handler::keybindings_text(reading.object);
  const KeybindingsReading again = shortcut_handler::read_keybindings_text(written);
  // An empty object is written "{}", which reads as Empty.
  if (reading.object.empty()) return again.kind == KeybindingsReading::Kind::Empty ? 0 : (std::abort(), 0);
  if (again.kind != KeybindingsReading::Kind::Object || again.upgraded || again.object != reading.object) std::abort();
  return 0;
}
