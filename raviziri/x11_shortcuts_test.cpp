// The whole path on the X display the suite runs under: keybindings.json is
// loaded, the hot keys and held keys are grabbed for real, XTest types, a
// small client window holds the focus.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/global_keys_x11.h"
#include "platform/shell/fake_shell.h"
#include "raviziri/raviziri.h"
#include "shortcut_handler/key_recognition.h"
// X11's own headers last: they define macros such as None.
#include "platform/x11_test_support.h"
#include <X11/keysym.h>

namespace raviziri {
namespace {

namespace fs = std::filesystem;
using platform::testing_x11::FocusedClient;
using platform::testing_x11::Typist;

// The real keys, with a way to wait until the held keys are what a test
// needs before it types.
class WatchedKeys final : public platform::GlobalKeys {
 public:
  bool connect() override { return keys.connect(); }
  platform::GrabStatus grab_hot_key(std::uint32_t id, platform::KeyChord chord) override {
    return keys.grab_hot_key(id, chord);
  }
  void ungrab_hot_key(std::uint32_t id) override { keys.ungrab_hot_key(id); }
  bool set_hot_key_handler(std::function<void(std::uint32_t)> handler) override {
    return keys.set_hot_key_handler(std::move(handler));
  }
  // The real keys are updated first and the copy is published afterwards, so a waiter that sees a
  // chord here knows that the real call has already returned.
  void set_held_keys(std::vector<platform::KeyChord> held) override {
    keys.set_held_keys(held);
    std::lock_guard lock(mutex);
    held_ = std::move(held);
    changed.notify_all();
  }
  sorvane::Result<void> select_raw_keys() override { return keys.select_raw_keys(); }
  sorvane::Result<void> run(const platform::GlobalKeyHandlers& handlers) override { return keys.run(handlers); }
  void stop() override { keys.stop(); }

  // Waits for the chord to be present or, with `held` false, absent, and returns false after ten
  // seconds. The list starts empty, so waiting for absence succeeds at once if nothing was ever
  // held.
  bool wait_until_held(platform::KeyChord chord, bool held) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return (std::find(held_.begin(), held_.end(), chord) != held_.end()) == held; });
  }

  platform::X11GlobalKeys keys;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<platform::KeyChord> held_;
};

TEST(X11Shortcuts, RealKeysFireHotKeysTapBindingsAndSwallowTheirStrokes) {
  platform::testing_x11::PrivateXServer server;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  // Another client holds control+shift+x before the bindings are loaded.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode x = XKeysymToKeycode(other, XK_x);
  // X matches a grab's modifiers exactly, so each state of the lock modifiers needs its own grab:
  // the extra bits are 0, 2, 16 and 18, four grabs in all.
  for (unsigned lock : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
    XGrabKey(other, x, ControlMask | ShiftMask | lock, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  }
  // Xlib buffers requests; the sync makes the server process these grabs before the bindings are
  // loaded. Without it the 'taken' combo might still be free at that point.
  XSync(other, False);

  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("x11-shortcuts-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // it is loaded. The entries cover a hot key, an akimbo pair, a one-sided combo, a chord and a
  // combo that another client holds.
  std::ofstream(folder / "keybindings.json") << R"({
    "openVantrel": {"accel": "alt+space"},
    "instantSend": {"accel": "akimbo:cmd", "style": "akimbo"},
    "leftJ": {"accel": "l_cmd+j", "ambi": false},
    "chordP": {"accel": "cmd+k -> p", "style": "chord"},
    "taken": {"accel": "ctrl+shift+x"}})";
  platform::Paths paths;
  paths.set_override(platform::Folder::AppData, folder);
  platform::shell::FakeShell shell{platform::shell::AppBuilder{}};
  runtime::AppHandleCell handle;
  handle.set(&shell);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> fired;
  shell.listen("shortcut-triggered", [&](const nlohmann::json& payload) {
    std::lock_guard lock(mutex);
    fired.push_back(payload.get<std::string>());
    changed.notify_all();
  });
  // The count is a running total since the start of the test, not the number of new events:
  // waiting for 2 means that two bindings have fired altogether.
  auto wait_fired = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return fired.size() >= count; });
  };

  WatchedKeys keys;
  shortcut_handler::ShortcutRegistry registry;
  std::ostringstream out;
  std::ostringstream err;
  std::atomic<bool> instant_send_armed{false};
  CarbonHotKeys hot_keys(
      keys, registry,
      [&](const std::string& name) { shortcut_handler::emit_shortcut_triggered(name, &shell, instant_send_armed); },
      &out, &err);
  shortcut_handler::ShortcutHooks hooks{&hot_keys, [] {}, &out};
  shortcut_handler::ModifierSides sides;
  shortcut_handler::PendingCell<shortcut_handler::PendingChord> chord;
  shortcut_handler::PendingCell<shortcut_handler::PendingDoubleTap> double_tap;
  shortcut_handler::PendingCell<shortcut_handler::PendingAkimbo> akimbo;
  std::atomic<bool> disengaged{false};
  std::atomic<bool> guard{false};
  shortcut_handler::TapFilterSlot filter;
  std::atomic<bool> claimed{false};
  std::atomic<int> launcher_key_free{-1};
  std::atomic<bool> started{false};
  std::vector<std::thread> threads;
  shortcut_handler::ShortcutLoadSetup setup;
  setup.handle = &handle;
  setup.paths = &paths;
  setup.keys = &keys;
  setup.hooks = &hooks;
  setup.context = {&registry, &sides, &chord, &double_tap, &akimbo, &disengaged, &guard, {}, nullptr};
  setup.filter = &filter;
  setup.claimed = &claimed;
  setup.launcher_key_free = &launcher_key_free;
  setup.instant_send_armed = &instant_send_armed;
  setup.started = &started;
  setup.clipboard_watcher = nullptr;
  setup.out = &out;
  setup.err = &err;
  // The threads are kept rather than detached because their bodies use this test's locals and must
  // be joined before those go away.
  setup.spawn = [&](std::string, std::function<void()> body) { threads.emplace_back(std::move(body)); };

  // Declared after the state the threads use, so it is destroyed before that state, also when an
  // ASSERT returns early. The stop comes first because join waits for the bodies to end;
  // destroying a thread that was not joined would terminate the program.
  struct StopAndJoin {
    WatchedKeys& keys;
    std::vector<std::thread>& threads;
    ~StopAndJoin() {
      keys.stop();
      for (auto& thread : threads) thread.join();
    }
  } stop_and_join{keys, threads};
  FocusedClient client;
  shortcut_handler::load_and_register_shortcuts(setup);
  EXPECT_NE(err.str().find("[raviziri/carbon]: failed to register 'taken': BadAccess"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("[shortcut_handler]: failed to register Carbon hotkey for 'taken'"), std::string::npos);
  // Typing before this chord is held could let J through to the window and spoil the final check.
  ASSERT_TRUE(keys.wait_until_held({'j', platform::kKeySuper}, true));
  Typist typist;

  typist.chord({XK_Alt_L, XK_space});
  ASSERT_TRUE(wait_fired(1));
  typist.chord({XK_Super_L, XK_j});
  ASSERT_TRUE(wait_fired(2));
  // Both command keys are down together before either is released, which is what the akimbo
  // binding needs.
  typist.press(XK_Super_L);
  typist.press(XK_Super_R);
  typist.release(XK_Super_R);
  typist.release(XK_Super_L);
  ASSERT_TRUE(wait_fired(3));
  typist.chord({XK_Super_L, XK_k});
  // P is held without modifiers only once the first half of the chord has been seen, so typing it
  // earlier could send it to the window.
  ASSERT_TRUE(keys.wait_until_held({'p', 0}, true)) << "the chord is pending";
  typist.chord({XK_p});
  ASSERT_TRUE(wait_fired(4));
  {
    std::lock_guard lock(mutex);
    // The listener appends in order of arrival, so this also checks that each stroke fired just
    // its own binding.
    EXPECT_EQ(fired, (std::vector<std::string>{"openVantrel", "leftJ", "instantSend", "chordP"}));
  }

  // With the right command key, J is no binding of this file: it reaches the
  // window, while nothing swallowed before did.
  typist.chord({XK_Super_R, XK_j});
  ASSERT_TRUE(client.wait_for(XK_j));
  // J was the last key typed, so once it has arrived a key that leaked earlier would be in the
  // list as well.
  EXPECT_EQ(client.typed(), std::vector<KeySym>{XK_j}) << "no swallowed J, K or P reached the window";

  XCloseDisplay(other);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace raviziri
