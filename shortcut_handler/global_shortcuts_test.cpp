/*
 * Runs the real loading code against a fake key source, a fake shell and a temporary folder, with
 * real threads. A test writes keybindings.json, calls load_and_register_shortcuts, presses keys on
 * the fake, then checks the tap's answers and the names the shell's listeners received. The
 * fixture owns everything the setup points to, so its threads must be joined before it goes. The
 * last tests call the listener and the key tables directly, without loading.
 */
#include "shortcut_handler/global_shortcuts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fake_global_keys.h"
#include "platform/log.h"
#include "platform/shell/fake_shell.h"
#include "shortcut_handler/hot_keys_test_support.h"
#include "shortcut_handler/keybindings_file.h"

namespace shortcut_handler {
namespace {

namespace fs = std::filesystem;
constexpr platform::KeySymbol kSuperL = 0xffeb, kSuperR = 0xffec, kSymJ = 'j';

// Names the shell's back-end listeners saw as "shortcut-triggered".
struct Triggered {
  // Guards names and hold, which the emitting thread and the test thread share.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> names;
  bool hold = false;  // blocks the emitting thread while set

  void listen(platform::shell::AppHandle& app) {
    app.listen("shortcut-triggered", [this](const nlohmann::json& payload) {
      std::unique_lock lock(mutex);
      names.push_back(payload.get<std::string>());
      changed.notify_all();
      // The wait gives up the mutex while it blocks the emitting thread, so wait_for can still see
      // the name just pushed.
      changed.wait(lock, [this] { return !hold; });
    });
  }
  // True as soon as at least count names have arrived, false after ten seconds, so a lost event
  // fails the test instead of hanging it.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return names.size() >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

// Gives each test its own folder, registry, recogniser state and fakes, wired into one setup.
// Tests change files or flags first and then load.
class Loading : public ::testing::Test {
 protected:
  // The start-up lines read here are info lines.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    folder = fs::temp_directory_path() / ("shortcut-loading-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    paths.set_override(platform::Folder::AppData, folder);
    handle.set(&shell);
    setup.handle = &handle;
    setup.paths = &paths;
    setup.keys = &keys;
    setup.hooks = &recording.hooks;
    setup.context =
        RecognitionContext{&registry, &sides, &chord, &double_tap, &akimbo, &disengaged, &guard, {}, nullptr};
    setup.filter = &filter;
    setup.claimed = &claimed;
    setup.launcher_key_free = &launcher_key_free;
    setup.instant_send_armed = &instant_send_armed;
    setup.started = &started;
    // With no clipboard monitor, each load spawns just the key tap and the shortcut thread.
    setup.clipboard_watcher = nullptr;
    setup.out = &out;
    setup.err = &err;
    // The threads are kept joinable, not detached, because their bodies use members of this
    // fixture; the names are recorded in the order of starting.
    setup.spawn = [this](std::string name, std::function<void()> body) {
      spawned.push_back(name);
      threads.emplace_back(std::move(body));
    };
  }
  // The order matters: a listener still on hold would block the shortcut thread for good, so it is
  // released first. Stopping the keys then ends the tap thread, which closes the channel and so
  // ends the shortcut thread, and the joins can return.
  void TearDown() override {
    triggered.release();
    keys.stop();
    for (auto& thread : threads) thread.join();
    fs::remove_all(folder);
  }
  // The temporary stream closes at the end of the statement, so the whole text is on disk before a
  // load reads it.
  void write_file(const std::string& text) { std::ofstream(folder / "keybindings.json") << text; }

  fs::path folder;
  platform::Paths paths;
  platform::shell::FakeShell shell{platform::shell::AppBuilder{}};
  runtime::AppHandleCell handle;
  platform::FakeGlobalKeys keys;
  testing::RecordingHooks recording;
  ShortcutRegistry registry;
  ModifierSides sides;
  PendingCell<PendingChord> chord;
  PendingCell<PendingDoubleTap> double_tap;
  PendingCell<PendingAkimbo> akimbo;
  std::atomic<bool> disengaged{false};
  std::atomic<bool> guard{false};
  TapFilterSlot filter;
  std::atomic<bool> claimed{false};
  std::atomic<bool> started{false};
  std::atomic<int> launcher_key_free{-1};
  std::atomic<bool> instant_send_armed{false};
  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> spawned;
  std::vector<std::thread> threads;
  Triggered triggered;
  ShortcutLoadSetup setup;
};

TEST_F(Loading, LoadsOnceRegistersTheHotKeysAndStartsTheThreads) {
  write_file(keybindings_text(default_keybindings()));
  load_and_register_shortcuts(setup);
  EXPECT_EQ(registry.all().size(), 5u);
  EXPECT_EQ(recording.hot_keys.registrations, 1);
  EXPECT_EQ(spawned, (std::vector<std::string>{"key tap", "shortcut thread"}));
  EXPECT_TRUE(started);
  EXPECT_EQ(out.str(), "[vantrel]: loaded 5 shortcuts\nAccessibility functionality initialized\n");

  // The first call has taken claimed, so this one neither registers nor spawns again.
  load_and_register_shortcuts(setup);
  EXPECT_EQ(recording.hot_keys.registrations, 1) << "a second call does nothing";
  EXPECT_EQ(spawned.size(), 2u);
}

TEST_F(Loading, AFileThatCannotBeReadOrParsedLeavesNoBindingsButStartsTheThreads) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string line;
  };
  // Each expected line is only the fixed start of the message; the reason that follows is not
  // compared.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "[vantrel]: failed to read keybindings: "},
      {"not JSON", "{\"openVantrel\": ", "[vantrel]: failed to parse keybindings: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "keybindings.json");
    if (c.file) write_file(*c.file);
    // Given back so that the same fixture can load again for the next case.
    claimed = false;
    err.str("");
    out.str("");
    load_and_register_shortcuts(setup);
    EXPECT_NE(err.str().find(c.line), std::string::npos) << err.str();
    EXPECT_TRUE(registry.all().empty());
    EXPECT_EQ(recording.hot_keys.registrations, 0);
    EXPECT_EQ(out.str(), "Accessibility functionality initialized\n");
    // This case's threads must end before the next load starts its own pair.
    keys.stop();
    for (auto& thread : threads) thread.join();
    threads.clear();
  }
  // Two cases with two threads each.
  EXPECT_EQ(spawned.size(), 4u);
}

TEST_F(Loading, KeysFlowFromTheTapThroughTheRecognisersToTheEvent) {
  write_file(R"({"leftJ": {"accel": "l_cmd+j", "ambi": false},
                 "instantSend": {"accel": "akimbo:cmd", "style": "akimbo"}})");
  triggered.listen(shell);
  load_and_register_shortcuts(setup);
  // Only the combo needs its key held back; the akimbo binding is made of modifiers alone, and
  // those always pass.
  EXPECT_EQ(keys.held_keys(), (std::vector<platform::KeyChord>{{kSymJ, platform::kKeySuper}}));

  keys.key({kSuperL, true});
  keys.key({kSymJ, true});
  keys.key({kSymJ, false});
  keys.key({kSuperL, false});
  keys.key({kSuperL, true});
  keys.key({kSuperR, true});
  // Only the J press is swallowed. The J release and the four modifier events pass, even the right
  // Super press that completes the akimbo while left Super is still down.
  EXPECT_EQ(keys.wait_for_answers(6), (std::vector<bool>{false, true, false, false, false, false}));
  ASSERT_TRUE(triggered.wait_for(2));
  EXPECT_EQ(triggered.names, (std::vector<std::string>{"leftJ", "instantSend"}));
  EXPECT_TRUE(instant_send_armed.exchange(false));
}

// Shows that the answers do not depend on the shortcut thread: 2 events, then 50 release and press
// pairs, then the Super release make 103 answers while that thread is stuck in the listener.
TEST_F(Loading, TheFilterAnswersWhileTheShortcutThreadIsBlocked) {
  write_file(R"({"leftJ": {"accel": "l_cmd+j", "ambi": false}})");
  triggered.hold = true;
  triggered.listen(shell);
  load_and_register_shortcuts(setup);

  keys.key({kSuperL, true});
  keys.key({kSymJ, true});
  ASSERT_TRUE(triggered.wait_for(1));  // the shortcut thread now waits in the listener
  std::vector<bool> want = {false, true};
  for (int i = 0; i < 50; ++i) {
    keys.key({kSymJ, false});
    keys.key({kSymJ, true});
    want.insert(want.end(), {false, true});
  }
  keys.key({kSuperL, false});
  want.push_back(false);
  EXPECT_EQ(keys.wait_for_answers(want.size()), want);

  // The command key went up before the shortcut thread took the J presses
  // made with it: they still fire.
  triggered.release();
  // One J press before the loop and 50 inside it.
  ASSERT_TRUE(triggered.wait_for(51));
}

TEST_F(Loading, TheListenerDecodesTheNameAndIgnoresOtherPayloads) {
  std::vector<std::string> dispatched;
  global_shortcut_hooks().dispatch_shortcut.bind([&](const std::string& name) { dispatched.push_back(name); });
  // The quotes and the backslash would show up escaped if the name were passed on as JSON text
  // instead of being decoded.
  const std::string awkward = "cmd:say \"hi\" \\ there";
  shortcut_listener(shell, nlohmann::json(awkward), err);
  shortcut_listener(shell, nlohmann::json(42), err);
  // The name is dispatched on the main thread, so nothing reaches the hook until the shell's
  // pending work is run.
  shell.run_pending();
  // The hook is global and the first function refers to a local vector, so it is replaced before
  // that vector goes.
  global_shortcut_hooks().dispatch_shortcut.bind([](const std::string&) {});
  EXPECT_EQ(dispatched, std::vector<std::string>{awkward});
  EXPECT_EQ(err.str(), "[shortcut_handler]: ignored a shortcut-triggered payload that is not a text: 42\n");
}

TEST(KeySymbols, EveryGrammarKeyHasASymbolAndBack) {
  for (std::uint16_t code = 0; code < 127; ++code) {
    auto symbol = symbol_for_key_code(code);
    // Codes without a symbol are passed over here, so the named keys below are checked to have
    // one.
    if (!symbol) continue;
    EXPECT_EQ(key_code_for_symbol(*symbol), code);
  }
  for (const char* name : {"a", "z", "0", "9", "=", "`", "space", "enter", "esc", "backspace", "up", "right"}) {
    EXPECT_TRUE(symbol_for_key_code(*key_code_for_name(name))) << name;
  }
  EXPECT_EQ(key_code_for_symbol(0xffbe), kUnknownKey) << "F1 is outside the grammar";
  EXPECT_EQ(grab_modifiers(0x100000 | 0x80000), platform::kKeySuper | platform::kKeyAlt);
}

}  // namespace
}  // namespace shortcut_handler
