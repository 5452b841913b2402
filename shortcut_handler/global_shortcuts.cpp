/*
 * Loads the keybindings file into the registry and runs the threads that turn key events into
 * shortcut events. load_and_register_shortcuts is the way in: it fills the registry, sets the
 * filter, then starts a tap thread and a shortcut thread joined by a TapChannel. The tap thread
 * translates each raw key, asks the filter whether to swallow it and queues it; the shortcut
 * thread runs recognition and emits "shortcut-triggered". A listener passes that event to the main
 * thread for dispatch. Closing the channel is what ends the shortcut thread.
 */
#include "shortcut_handler/global_shortcuts.h"

#include <array>
#include <iostream>
#include <utility>

#include "platform/log.h"
#include "runtime/required.h"
#include "runtime/thread_start.h"
#include "shortcut_handler/key_recognition.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/launcher_key.h"
#include "shortcut_handler/shortcut_handler.h"

namespace shortcut_handler {

namespace {

// The grammar's key codes and the X keysyms of the same keys (the unshifted
// symbol: letters lower-case).
// clang-format off
constexpr std::array<std::pair<std::uint16_t, platform::KeySymbol>, 68> kKeySymbols = {{
    // letters
    {0, 'a'}, {11, 'b'}, {8, 'c'}, {2, 'd'}, {14, 'e'}, {3, 'f'}, {5, 'g'}, {4, 'h'}, {34, 'i'},
    {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'}, {31, 'o'}, {35, 'p'}, {12, 'q'}, {15, 'r'},
    {1, 's'}, {17, 't'}, {32, 'u'}, {9, 'v'}, {13, 'w'}, {7, 'x'}, {16, 'y'}, {6, 'z'},
    // digits
    {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'},
    // punctuation
    {24, '='}, {27, '-'}, {30, ']'}, {33, '['}, {39, '\''}, {41, ';'}, {42, '\\'}, {43, ','}, {44, '/'},
    {47, '.'}, {50, '`'},
    // named keys: space, return, tab, escape, backspace, the arrows
    {49, 0x20}, {36, 0xff0d}, {48, 0xff09}, {53, 0xff1b}, {51, 0xff08},
    {123, 0xff51}, {126, 0xff52}, {124, 0xff53}, {125, 0xff54},
    // modifiers: Super_L/R, Shift_L/R, Alt_L/R, Control_L/R
    {55, 0xffeb}, {54, 0xffec}, {56, 0xffe1}, {60, 0xffe2}, {58, 0xffe9}, {61, 0xffea}, {59, 0xffe3}, {62, 0xffe4},
    // the keypad's Enter is a return key too
    {36, 0xff8d},
}};
// clang-format on

std::ostream& or_default(std::ostream* stream, std::ostream& fallback) { return stream ? *stream : fallback; }

// The default thread is detached and nobody joins it, so whatever the body refers to must outlive
// it or be owned by it. A spawn function in the setup takes over the running of the body entirely.
void spawn_detached(const ShortcutLoadSetup& setup, std::string name, std::function<void()> body) {
  if (setup.spawn) {
    setup.spawn(std::move(name), std::move(body));
    return;
  }
  runtime::spawn_thread(platform::ThreadOptions{std::move(name)}, std::move(body)).detach();
}

// Steps 4-8 of loading: the file into the registry. Gives nothing back;
// every failure has its line and leaves the registry empty.
void load_bindings(const ShortcutLoadSetup& setup, platform::GlobalKeys& keys, std::ostream& out, std::ostream& err) {
  if (runtime::app_handle(runtime::required(setup.handle, "handle")) == nullptr) {
    err << "[vantrel]: app_handle not initialized" << std::endl;
    return;
  }
  auto path = setup.paths->resolve(platform::Folder::AppData, kKeybindingsFileName);
  if (!path) {
    err << "ERR_B resolving keybindings.json path: " << path.error() << std::endl;
    return;
  }
  auto text = read_text_file(*path);
  if (!text) {
    err << "[vantrel]: failed to read keybindings: " << text.error() << std::endl;
    return;
  }
  nlohmann::json value;
  // parse throws on malformed JSON; catching it here turns a broken file into one error line
  // instead of letting the exception leave the loader.
  try {
    value = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& error) {
    err << "[vantrel]: failed to parse keybindings: " << error.what() << std::endl;
    return;
  }
  const std::size_t loaded = store_bindings(value, *setup.context.registry);
  platform::log_stream(platform::LogLevel::Info, out) << "[vantrel]: loaded " << loaded << " shortcuts" << std::endl;

  ShortcutHooks& hooks = *setup.hooks;
  // The bindings are already stored at this point; without the hook, the launcher key is not
  // settled and no hot keys are registered.
  if (!hooks.hot_keys.bound()) {
    err << "[shortcut_handler]: " << kHotKeysUnbound << std::endl;
    return;
  }
  // Before anything is grabbed: a launcher key another program holds is
  // replaced by a free one, and the user is told.
  LauncherKeySetup launcher_key;
  launcher_key.registry = setup.context.registry;
  launcher_key.free = setup.launcher_key_free;
  launcher_key.keys = &keys;
  launcher_key.paths = setup.paths;
  launcher_key.err = &err;
  if (hooks.update_tray_launcher_accelerator.bound()) {
    auto update = hooks.update_tray_launcher_accelerator.get();
    const runtime::AppHandleCell* handle = &runtime::required(setup.handle, "handle");
    // The callback looks the app up when it runs rather than now, and does nothing if there is
    // none by then. The update itself is posted to the main thread.
    launcher_key.update_tray = [handle, update] {
      if (auto* app = runtime::app_handle(*handle)) app->post_to_main(update);
    };
  }
  settle_launcher_key(launcher_key);
  hooks.hot_keys.get()->register_carbon_hotkeys();
}

}  // namespace

std::size_t store_bindings(const nlohmann::json& value, ShortcutRegistry& registry) {
  // Cleared before the type check, so a file whose top level is not an object leaves no old
  // bindings behind.
  registry.clear();
  if (!value.is_object()) return 0;
  for (const auto& [name, entry] : value.items()) {
    if (!entry.is_object()) continue;
    auto accel = entry.find("accel");
    // An entry without a non-empty text "accel" is skipped on its own; the rest of the file still
    // loads.
    if (accel == entry.end() || !accel->is_string() || accel->get_ref<const std::string&>().empty()) continue;
    auto text_or = [&](const char* key, const std::string& fallback) {
      auto it = entry.find(key);
      return it != entry.end() && it->is_string() ? it->get<std::string>() : fallback;
    };
    // Only a literal false switches a flag off. A missing value, or one of another type such as 0
    // or "false", counts as true.
    auto flag_or_true = [&](const char* key) {
      auto it = entry.find(key);
      return it == entry.end() || !it->is_boolean() || it->get<bool>();
    };
    BindingSpec spec{name,
                     accel->get<std::string>(),
                     text_or("displayName", name),
                     flag_or_true("global"),
                     flag_or_true("ambi"),
                     binding_kind(text_or("style", ""))};
    // An accelerator that does not parse drops its entry and the error text is not reported; the
    // returned count shows just what the registry holds.
    if (auto binding = parse_binding(std::move(spec))) registry.store(std::move(*binding));
  }
  return registry.all().size();
}

// Return (0xff0d) and the keypad's Enter (0xff8d) both give 36, so recognition cannot tell them
// apart. An upper-case symbol such as 'A' is not in the table and gives kUnknownKey.
std::uint16_t key_code_for_symbol(platform::KeySymbol symbol) {
  for (const auto& [code, known] : kKeySymbols) {
    if (known == symbol) return code;
  }
  return kUnknownKey;
}

// The first match wins, so the table's order matters for a code listed twice: 36 gives 0xff0d, the
// main Return key, because the keypad entry comes last.
std::optional<platform::KeySymbol> symbol_for_key_code(std::uint16_t key) {
  for (const auto& [code, symbol] : kKeySymbols) {
    if (code == key) return symbol;
  }
  return std::nullopt;
}

unsigned grab_modifiers(std::uint64_t mask) {
  // The order must follow kModifierKeys, as both are read with the same index. Mask 0x120000 sets
  // the bits at 0 and 1, giving super and shift; mask bits outside the four flags are ignored.
  constexpr std::array<unsigned, 4> kGrabBits = {platform::kKeySuper, platform::kKeyShift, platform::kKeyAlt,
                                                 platform::kKeyControl};
  unsigned modifiers = 0;
  for (std::size_t i = 0; i < kModifierKeys.size(); ++i) {
    if (mask & kModifierKeys[i].flag) modifiers |= kGrabBits[i];
  }
  return modifiers;
}

bool TapChannel::send(const TapEvent& event) {
  std::lock_guard lock(mutex_);
  // After close the event is dropped and the caller is told so.
  if (closed_) return false;
  events_.push_back(event);
  ready_.notify_one();
  return true;
}

// Blocks until there is an event or the channel is closed. Events queued before the close are
// still handed out in order; an empty result means closed and drained, so a reader can stop on it.
std::optional<TapEvent> TapChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !events_.empty(); });
  if (events_.empty()) return std::nullopt;
  TapEvent event = events_.front();
  events_.pop_front();
  return event;
}

void TapChannel::close() {
  // The flag changes under the lock so that a reader between its check and its wait cannot miss
  // the wake-up.
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

void TapFilterSlot::set(std::function<bool(const TapEvent&)> filter) {
  // The exclusive lock waits for filter calls in progress, so once set returns the previous filter
  // is no longer running.
  std::unique_lock lock(mutex_);
  filter_ = std::move(filter);
}

bool TapFilterSlot::operator()(const TapEvent& event) const {
  // Calls may overlap under the shared lock. It is held while the filter runs, so a filter must
  // not call set on its own slot. With no filter set, no event is swallowed.
  std::shared_lock lock(mutex_);
  return filter_ ? filter_(event) : false;
}

GlobalShortcutHooks& global_shortcut_hooks() {
  static GlobalShortcutHooks hooks;
  return hooks;
}

// Without an app the flag is still armed for "instantSend", but no event goes out.
void emit_shortcut_triggered(const std::string& name, platform::shell::AppHandle* app,
                             std::atomic<bool>& instant_send_armed) {
  // Armed before the event goes out, so whoever hears it sees the flag set.
  if (name == "instantSend") instant_send_armed.store(true, std::memory_order_release);
  if (app != nullptr) app->emit("shortcut-triggered", nlohmann::json(name));
}

void shortcut_listener(platform::shell::AppHandle& app, const nlohmann::json& payload, std::ostream& err) {
  if (!payload.is_string()) {
    err << "[shortcut_handler]: ignored a shortcut-triggered payload that is not a text: " << payload.dump()
        << std::endl;
    return;
  }
  // The name is copied into the task because the task may run after the payload is gone. The
  // dispatch hook is looked up when the task runs, not when it is posted.
  app.post_to_main([name = payload.get<std::string>()] { global_shortcut_hooks().dispatch_shortcut.get()(name); });
}

// Builds the whole list anew from what recognition wants swallowed now, and hands it over in one
// call. Keys without a known symbol are left out.
void refresh_held_keys(const RecognitionContext& context, platform::GlobalKeys& keys) {
  std::vector<platform::KeyChord> held;
  for (const SwallowKey& key : swallow_keys(context)) {
    if (auto symbol = symbol_for_key_code(key.key)) held.push_back({*symbol, grab_modifiers(key.mask)});
  }
  keys.set_held_keys(std::move(held));
}

void run_event_tap(platform::GlobalKeys& keys, TapChannel& channel, const TapFilterSlot& filter, std::ostream& err) {
  if (auto raw = keys.select_raw_keys(); !raw) {
    // The X server's raw key events (XInput2) are what is missing here, not
    // a permission: the reason comes from the display.
    err << "Failed to create event tap: " << raw.error() << std::endl;
    // Closed before the run below, which lasts as long as key events do; otherwise the shortcut
    // thread would wait all that time for events that cannot come.
    channel.close();
    // Without raw keys the hot keys still arrive here; without a display
    // there is nothing to read.
    if (keys.connect()) {
      if (auto ran = keys.run({}); !ran) err << "[shortcut_handler]: key events ended: " << ran.error() << std::endl;
    }
    return;
  }
  TapTranslator translator;
  auto ran = keys.run({{}, [&](const platform::KeyInput& input) {
                         const TapEvent event = translator.translate(key_code_for_symbol(input.symbol), input.pressed);
                         // The verdict is needed at once, as the return value of this callback, so
                         // it comes from the filter here and not from the shortcut thread, which
                         // handles the same event later.
                         const bool swallow = filter(event);
                         channel.send(event);
                         return swallow;
                       }});
  if (!ran) err << "[shortcut_handler]: key events ended: " << ran.error() << std::endl;
  // Lets the shortcut thread work off the events still queued and then end.
  channel.close();
}

void shortcut_thread(TapChannel& channel, const RecognitionContext& context, platform::GlobalKeys& keys,
                     const std::function<void(const std::string&)>& fire) {
  while (auto event = channel.receive()) {
    const std::vector<std::string> fired = shortcut_step(context, *event);
    // Done after every event, even when nothing fired, because a step can change which keys must
    // be swallowed next. It comes before firing so that the held keys are current when the
    // shortcuts go out.
    refresh_held_keys(context, keys);
    for (const std::string& name : fired) fire(name);
  }
}

void load_and_register_shortcuts(const ShortcutLoadSetup& setup) {
  if (!setup.claimed || !setup.filter || !setup.launcher_key_free || !setup.hooks || !setup.instant_send_armed ||
      !setup.context.registry || !setup.context.paste_guard) {
    runtime::fatal("the shortcuts are loaded without their state");
  }
  // exchange returns the old value, so the first caller sees false and goes on, and later or
  // concurrent callers leave without starting a second set of threads.
  if (setup.claimed->exchange(true)) return;
  std::ostream& out = or_default(setup.out, std::cout);
  std::ostream& err = or_default(setup.err, std::cerr);
  platform::GlobalKeys& keys = setup.keys ? *setup.keys : platform::global_keys();

  if (setup.clipboard_watcher) spawn_detached(setup, "clipboard watcher", setup.clipboard_watcher->get());

  // A failed load only writes its line and returns; the filter, the threads and the listener below
  // are set up all the same.
  load_bindings(setup, keys, out, err);

  const RecognitionContext context = setup.context;
  // The filter holds its own copy of the context, but what the context points to, such as the
  // registry, is shared and must outlive the filter.
  setup.filter->set([context](const TapEvent& event) { return event_tap_filter(context, event); });
  // Sets the held keys from the loaded bindings before the first event arrives; after that the
  // shortcut thread keeps them up to date.
  refresh_held_keys(context, keys);

  // Shared ownership, because both detached threads use the channel and either may end last. The
  // key source, filter and error stream are captured by address and must outlive the threads.
  auto channel = std::make_shared<TapChannel>();
  const TapFilterSlot* filter = setup.filter;
  std::ostream* err_stream = &err;
  spawn_detached(setup, "key tap",
                 [&keys, channel, filter, err_stream] { run_event_tap(keys, *channel, *filter, *err_stream); });
  const runtime::AppHandleCell* handle = &runtime::required(setup.handle, "handle");
  std::atomic<bool>* armed = setup.instant_send_armed;
  spawn_detached(setup, "shortcut thread", [&keys, channel, context, handle, armed] {
    // The recognisers judge sides by the events they have taken so far: the
    // tap's sides may already be several events ahead (a modifier released
    // before the shortcut thread reached the key pressed with it).
    ModifierSides own_sides;
    RecognitionContext own = context;
    own.sides = &own_sides;
    // The app is looked up for each fired shortcut, so the thread does not hold on to an app
    // pointer between events.
    shortcut_thread(*channel, own, keys, [handle, armed](const std::string& name) {
      emit_shortcut_triggered(name, runtime::app_handle(*handle), *armed);
    });
  });

  if (auto* app = runtime::app_handle(runtime::required(setup.handle, "handle"))) {
    app->listen("shortcut-triggered",
                [app, err_stream](const nlohmann::json& payload) { shortcut_listener(*app, payload, *err_stream); });
  }
  // Set last, once the threads are spawned and the listener, if there is an app, is in place.
  runtime::required(setup.started, "started").store(true);
  platform::log_stream(platform::LogLevel::Info, out) << "Accessibility functionality initialized" << std::endl;
}

}  // namespace shortcut_handler
