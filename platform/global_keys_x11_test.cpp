// Real keys on the X display the suite runs under: XTest types them, a small
// client window holds the focus and reports what reaches it.
#include "platform/global_keys_x11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

// X11's own headers last: they define macros such as None.
#include "platform/x11_test_support.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace platform {
namespace {

using testing_x11::FocusedClient;
using testing_x11::Typist;

// What run()'s handlers saw, for waiting on.
struct Seen {
  // Guards the fields below: the handlers fill them on the reader thread while the test thread
  // looks at them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint32_t> hot_keys;
  std::vector<KeyInput> keys;
  bool swallow_j = false;

  // The handlers keep a pointer to this object, so it must outlive the run() they are given to.
  GlobalKeyHandlers handlers() {
    return {[this](std::uint32_t id) {
              std::lock_guard lock(mutex);
              hot_keys.push_back(id);
              changed.notify_all();
            },
            [this](const KeyInput& input) {
              std::lock_guard lock(mutex);
              keys.push_back(input);
              changed.notify_all();
              // Also true for the release of J, which is harmless because on_key() uses the answer
              // of presses only.
              return input.symbol == XK_j && swallow_j;
            }};
  }
  // The predicate runs with the mutex held, so it may read the vectors directly and must not lock.
  // False means it still did not hold after ten seconds.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), pred);
  }
};

class X11Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(keeper.ok());
    ASSERT_TRUE(keys.connect());
  }
  void TearDown() override {
    // Has to come before the join, because run() polls without a timeout and would never return by
    // itself.
    keys.stop();
    if (reader.joinable()) reader.join();
  }
  void start() {
    reader = std::thread([this] { ASSERT_TRUE(keys.run(seen.handlers())); });
  }

  // Members are built in this order and destroyed in reverse, so the server is there before `keys`
  // connects and outlives it.
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  X11GlobalKeys keys;
  Seen seen;
  std::thread reader;
};

TEST_F(X11Keys, HotKeyIsReportedAndATakenCombinationRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode f5 = XKeysymToKeycode(other, XK_F5);
  for (unsigned lock : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
    XGrabKey(other, f5, ControlMask | lock, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  }
  // Xlib buffers requests; without this the other client's grabs might reach the server after
  // ours.
  XSync(other, False);

  EXPECT_EQ(keys.grab_hot_key(7, {XK_F5, kKeyControl}), GrabStatus::Taken);
  // Also while the process's error handler drops every error, as the
  // toolkit's is while one of its error traps runs on another thread.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_EQ(keys.grab_hot_key(7, {XK_F5, kKeyControl}), GrabStatus::Taken);
  XSetErrorHandler(previous);
  // No key carries this symbol, so the lookup fails before any grab is requested.
  EXPECT_EQ(keys.grab_hot_key(8, {0x1234567, kKeyControl}), GrabStatus::NoKey);
  ASSERT_EQ(keys.grab_hot_key(3, {XK_space, kKeyAlt}), GrabStatus::Ok);
  start();

  Typist typist;
  typist.chord({XK_Alt_L, XK_space});
  EXPECT_TRUE(seen.wait([&] { return !seen.hot_keys.empty(); }));
  EXPECT_EQ(seen.hot_keys, std::vector<std::uint32_t>{3});

  keys.ungrab_hot_key(3);
  typist.chord({XK_Alt_L, XK_space});
  typist.chord({XK_Control_L, XK_F5});  // the other client's, not ours
  keys.stop();
  reader.join();
  // Read without the mutex, which is fine once the reader thread is joined.
  EXPECT_EQ(seen.hot_keys, std::vector<std::uint32_t>{3});
  XCloseDisplay(other);
}

TEST_F(X11Keys, AHotKeyHeldDownIsReportedOnceThoughTheServerRepeatsIt) {
  ASSERT_TRUE(keys.select_raw_keys());
  ASSERT_EQ(keys.grab_hot_key(3, {XK_space, kKeyAlt}), GrabStatus::Ok);
  Display* settings = XOpenDisplay(nullptr);
  ASSERT_NE(settings, nullptr);
  // The server repeats a held key after 30 ms, every 10 ms.
  ASSERT_TRUE(XkbSetAutoRepeatRate(settings, XkbUseCoreKbd, 30, 10));
  XSync(settings, False);
  start();

  Typist typist;
  typist.press(XK_Alt_L);
  typist.press(XK_space);
  // Called only from within wait(), which holds the mutex for it.
  const auto space_presses = [&] {
    return std::count_if(seen.keys.begin(), seen.keys.end(),
                         [](const KeyInput& key) { return key.symbol == XK_space && key.pressed; });
  };
  // Five presses are the real one and four repeats, reached about 60 ms after the key goes down
  // (30, 40, 50, 60). By then the hot key has had repeats to ignore.
  EXPECT_TRUE(seen.wait([&] { return space_presses() >= 5; })) << "the server repeated the held key";
  typist.release(XK_space);
  typist.release(XK_Alt_L);
  // A second full chord shows that the release armed the hot key again.
  typist.chord({XK_Alt_L, XK_space});
  EXPECT_TRUE(seen.wait([&] { return seen.hot_keys.size() >= 2; }));
  keys.stop();
  reader.join();
  EXPECT_EQ(seen.hot_keys, (std::vector<std::uint32_t>{3, 3})) << "one report a press, none for its repeats";
  XCloseDisplay(settings);
}

TEST_F(X11Keys, HeldKeyIsSwallowedOrPassedOnAndRawKeysSeeEverything) {
  ASSERT_TRUE(keys.select_raw_keys());
  FocusedClient client;
  keys.set_held_keys({{XK_j, kKeySuper}});
  start();
  Typist typist;

  seen.swallow_j = true;
  typist.chord({XK_Super_L, XK_j});
  typist.chord({XK_x});
  // X was typed after J, so once it has arrived a J that was let through would have arrived too.
  ASSERT_TRUE(client.wait_for(XK_x));
  EXPECT_EQ(client.typed(), std::vector<KeySym>{XK_x}) << "the swallowed J never reached the window";

  {
    // The reader thread is running and its handler reads the flag under this mutex.
    std::lock_guard lock(seen.mutex);
    seen.swallow_j = false;
  }
  typist.chord({XK_Super_L, XK_j});
  ASSERT_TRUE(client.wait_for(XK_j)) << "a passed J reaches the window";

  // Every press and release once, the held J's presses included.
  const bool all = seen.wait([&] { return seen.keys.size() >= 10; });
  // Taken only after wait() has returned, as wait() locks the same mutex itself.
  std::lock_guard lock(seen.mutex);
  std::string seen_text;
  for (const auto& key : seen.keys) seen_text += std::to_string(key.symbol) + (key.pressed ? "+ " : "- ");
  ASSERT_TRUE(all) << seen_text;
  std::vector<std::pair<KeySymbol, bool>> got;
  for (const auto& key : seen.keys) got.emplace_back(key.symbol, key.pressed);
  const std::vector<std::pair<KeySymbol, bool>> want = {
      {XK_Super_L, true}, {XK_j, true},       {XK_j, false}, {XK_Super_L, false}, {XK_x, true},
      {XK_x, false},      {XK_Super_L, true}, {XK_j, true},  {XK_j, false},       {XK_Super_L, false}};
  // Five keys typed, a press and a release each, make ten entries. An event handled in both its
  // raw and its core form would add an entry and shift the rest. The assertion on `all` guarantees
  // that ten exist to compare.
  EXPECT_EQ(std::vector(got.begin(), got.begin() + 10), want);
}

}  // namespace
}  // namespace platform
