#pragma once
// The system hot keys: every global, ambidextrous combo binding of the
// shortcut registry is grabbed as a desktop hot key, whichever window has
// the focus; a pressed hot key fires its binding. The other bindings are the
// key tap's (shortcut_handler).
//
// register_carbon_hotkeys makes the grabbed hot keys equal to the eligible
// bindings now: it drops every hot key first and grabs afresh, each with a
// new identifier (a counter from 1, never reset, so a press reported under
// an old identifier finds nothing and is ignored). A binding that cannot be
// grabbed keeps its place in the registry, without a hot key; its failure
// is reported on standard error and the others are still grabbed.
//
// Lines begin "[raviziri/carbon]: ".
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/global_keys.h"
#include "shortcut_handler/shortcut_handler.h"

namespace raviziri {

struct RegisteredHotKey {
  std::string name;
  std::uint32_t id = 0;
};

class CarbonHotKeys final : public shortcut_handler::HotKeys {
 public:
  // `forward` receives the binding name of a pressed hot key (the program's
  // emits it: shortcut_handler::emit_shortcut_triggered).
  CarbonHotKeys(platform::GlobalKeys& keys, shortcut_handler::ShortcutRegistry& registry,
                std::function<void(const std::string&)> forward, std::ostream* out = nullptr,
                std::ostream* err = nullptr);

  void register_carbon_hotkeys() override;
  // A hot key was pressed: fires its binding; an unknown identifier is
  // ignored.
  void hotkey_event_handler(std::uint32_t id);

  std::vector<RegisteredHotKey> registered() const;

 private:
  platform::GlobalKeys& keys_;
  shortcut_handler::ShortcutRegistry& registry_;
  std::ostream* out_;
  std::ostream* err_;

  mutable std::shared_mutex registered_mutex_;
  std::vector<RegisteredHotKey> registered_hotkeys_;
  mutable std::shared_mutex ids_mutex_;
  std::unordered_map<std::uint32_t, std::string> hotkey_ids_;
  std::atomic<std::uint32_t> next_id_{1};
  mutable std::shared_mutex callback_mutex_;
  std::function<void(const std::string&)> hotkey_callback_;
  std::atomic<bool> handler_installed_{false};
};

}  // namespace raviziri
