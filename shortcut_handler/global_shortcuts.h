#pragma once
// The running global shortcuts: loading keybindings.json into the registry
// once per process, the key tap and the shortcut thread, and firing.
//
//   key tap thread    reads the desktop's keys (platform::GlobalKeys): asks
//                     the filter about each key at once (the keyboard waits
//                     for a held key's answer) and hands every event on
//   shortcut thread   runs the recognisers over the events, one at a time,
//                     keeps the held keys in step with the bindings and the
//                     pending chord, and fires outside every lock
//
// They are joined by an unbounded channel; the shortcut thread ends when the
// tap thread has gone. Firing a binding emits "shortcut-triggered" with the
// name; its listener hands the name to the bound dispatcher on the main
// thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/global_keys.h"
#include "platform/paths.h"
#include "runtime/app_handle_cell.h"
#include "runtime/cells.h"
#include "runtime/hooks.h"
#include "shortcut_handler/key_recognition.h"
#include "shortcut_handler/shortcut_commands.h"

namespace shortcut_handler {

// The grammar's key codes and the desktop's key symbols, both ways. A symbol
// outside the grammar gives kUnknownKey.
std::uint16_t key_code_for_symbol(platform::KeySymbol symbol);
std::optional<platform::KeySymbol> symbol_for_key_code(std::uint16_t key);
// Modifier flag bits as grab modifiers (command = Super, option = Alt).
unsigned grab_modifiers(std::uint64_t mask);

// The unbounded channel from the tap to the shortcut thread.
class TapChannel {
 public:
  // False once closed.
  bool send(const TapEvent& event);
  // Waits for the next event; none once closed and drained.
  std::optional<TapEvent> receive();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TapEvent> events_;
  bool closed_ = false;
};

// The filter the tap asks, behind a read-write lock; none until loading has
// run (then nothing is swallowed).
class TapFilterSlot {
 public:
  void set(std::function<bool(const TapEvent&)> filter);
  bool operator()(const TapEvent& event) const;

 private:
  mutable std::shared_mutex mutex_;
  std::function<bool(const TapEvent&)> filter_;
};

// What the launcher's layer binds for the shortcuts.
struct GlobalShortcutHooks {
  // Acts on a fired shortcut, on the main thread.
  runtime::RequiredHook<std::function<void(const std::string& name)>> dispatch_shortcut{"dispatch_shortcut"};
  // The pasteboard monitor's thread body, started before the key threads.
  runtime::RequiredHook<std::function<void()>> clipboard_watcher_loop{"clipboard_watcher_loop"};
};
GlobalShortcutHooks& global_shortcut_hooks();

// Emits "shortcut-triggered" with the name when `app` is set; arms instant
// send (`instant_send_armed`, the clipboard's) for "instantSend".
void emit_shortcut_triggered(const std::string& name, platform::shell::AppHandle* app,
                             std::atomic<bool>& instant_send_armed);

// The handler of "shortcut-triggered": the payload is the name as a JSON
// string; the name goes to the dispatcher on the main thread. A payload
// that is not a string is reported and ignored.
void shortcut_listener(platform::shell::AppHandle& app, const nlohmann::json& payload, std::ostream& err);

// Empties `registry` and stores the bindings of keybindings.json's value:
// entries that are objects with a non-empty "accel" text that parses; the
// others are skipped silently. Gives the number of bindings stored.
std::size_t store_bindings(const nlohmann::json& value, ShortcutRegistry& registry);

// What loading works with; tests give their own.
struct ShortcutLoadSetup {
  const runtime::AppHandleCell* handle = nullptr;  // required
  const platform::Paths* paths = &platform::paths();
  platform::GlobalKeys* keys = nullptr;  // platform::global_keys() when null
  ShortcutHooks* hooks = nullptr;        // the hot keys and the tray; required
  RecognitionContext context;
  TapFilterSlot* filter = nullptr;  // required
  // Taken by the first call; a later call does nothing. Required.
  std::atomic<bool>* claimed = nullptr;
  // Where the launcher's key settling records whether it was free. Required.
  std::atomic<int>* launcher_key_free = nullptr;
  // The clipboard's instant-send arming, set when "instantSend" fires.
  // Required.
  std::atomic<bool>* instant_send_armed = nullptr;
  // Set once the shortcuts are loaded and the threads started. Required.
  std::atomic<bool>* started = nullptr;
  // The pasteboard monitor started beside the key threads; null starts none
  // (tests of the keys alone).
  const runtime::RequiredHook<std::function<void()>>* clipboard_watcher =
      &global_shortcut_hooks().clipboard_watcher_loop;
  // Starts a detached thread; runtime::spawn_thread when empty (a thread
  // that cannot start stops the program).
  std::function<void(std::string name, std::function<void()> body)> spawn;
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

// Loads keybindings.json into the context's registry, registers the hot keys,
// starts the clipboard monitor, the key tap and the shortcut thread, and
// listens to "shortcut-triggered". Only the first call does anything.
void load_and_register_shortcuts(const ShortcutLoadSetup& setup);

// The thread bodies. The tap thread ends when run() ends (or at once when
// there are no raw keys: then it keeps reading the hot keys alone) and
// closes the channel; the shortcut thread ends when the channel is closed.
void run_event_tap(platform::GlobalKeys& keys, TapChannel& channel, const TapFilterSlot& filter, std::ostream& err);
void shortcut_thread(TapChannel& channel, const RecognitionContext& context, platform::GlobalKeys& keys,
                     const std::function<void(const std::string&)>& fire);

// Holds back exactly the keys the filter may swallow now.
void refresh_held_keys(const RecognitionContext& context, platform::GlobalKeys& keys);

}  // namespace shortcut_handler
