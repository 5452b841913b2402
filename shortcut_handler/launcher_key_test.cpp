/*
 * Checks the label and chord conversions directly, then runs settle_launcher_key against a fake
 * key grabber, a temporary folder and recorded notices. The fixture writes the default bindings to
 * both file and registry, and each test marks combinations as taken before settling. Results are
 * read back from the registry, the file on disk, the notices and the tray counter, so a change
 * that reaches only some of them shows up.
 */
#include "shortcut_handler/launcher_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake_global_keys.h"
#include "shortcut_handler/global_shortcuts.h"
#include "shortcut_handler/keybindings_file.h"
#include "sorvane-common/json.h"

namespace shortcut_handler {
namespace {

namespace fs = std::filesystem;

constexpr platform::KeySymbol kSpace = 0x20;
const platform::KeyChord kAltSpace{kSpace, platform::kKeyAlt};
const platform::KeyChord kCtrlSpace{kSpace, platform::kKeyControl};
const platform::KeyChord kSuperSpace{kSpace, platform::kKeySuper};

TEST(AcceleratorLabel, NamesTheKeysAsThisDesktopDoes) {
  // Covers aliases, a side prefix in mixed case, a key named by a word, and empty input, which
  // must give an empty label.
  const std::pair<const char*, const char*> cases[] = {
      {"alt+space", "Alt+Space"},      {"option+space", "Alt+Space"},
      {"R_Option+Space", "Alt+Space"}, {"ctrl+space", "Ctrl+Space"},
      {"cmd+space", "Super+Space"},    {"cmd+shift+c", "Super+Shift+C"},
      {"cmd+period", "Super+Period"},  {"", ""},
  };
  for (const auto& [accel, label] : cases) EXPECT_EQ(accelerator_label(accel), label) << accel;
}

TEST(AcceleratorChord, IsWhatXGrabs) {
  EXPECT_EQ(accelerator_chord("alt+space"), kAltSpace);
  EXPECT_EQ(accelerator_chord("cmd+space"), kSuperSpace);
  // A modifier with no key after it does not parse, so there is nothing to grab.
  EXPECT_EQ(accelerator_chord("alt+"), std::nullopt);
}

class SettlingTheLauncherKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs out of each other's folder; whatever an earlier
    // run left under the same name is removed first.
    folder = fs::temp_directory_path() / ("launcher-key-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Sends the code under test to this folder, so it never touches the user's own
    // keybindings.json.
    paths.set_override(platform::Folder::AppData, folder);
    std::ofstream(folder / "keybindings.json") << keybindings_text(default_keybindings());
    store_bindings(default_keybindings(), registry);
    setup.registry = &registry;
    setup.free = &free;
    setup.keys = &keys;
    setup.paths = &paths;
    setup.notify = [this](std::string text) { notices.push_back(std::move(text)); };
    setup.update_tray = [this] { ++tray_updates; };
    setup.err = &err;
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string file_accel() {
    std::ifstream in(folder / "keybindings.json");
    std::stringstream text;
    text << in.rdbuf();
    auto value = sorvane::parse_value(text.str());
    // The fallback text matches no accelerator, so a file that fails to parse fails the comparison
    // instead of passing unnoticed.
    return value ? (*value)["openVantrel"]["accel"].get<std::string>() : "unreadable";
  }

  fs::path folder;
  platform::Paths paths;
  platform::FakeGlobalKeys keys;
  ShortcutRegistry registry;
  // Starts at a value that settling never stores; it writes 0 or 1.
  std::atomic<int> free{-1};
  std::vector<std::string> notices;
  int tray_updates = 0;
  std::ostringstream err;
  LauncherKeySetup setup;
};

TEST_F(SettlingTheLauncherKey, ATakenKeyGivesWayToTheFirstFreeCandidateAndTheUserIsTold) {
  struct Case {
    const char* what;
    std::vector<platform::KeyChord> taken;
    std::string accel;  // the launcher's key afterwards
    std::vector<std::string> notices;
  };
  // In the third case Alt+Space is refused, then Ctrl+Space, and Super+Space is the first grab to
  // succeed. In the last all three are refused, so the key stays and the notice asks the user to
  // choose.
  const std::vector<Case> cases = {
      {"free", {}, "alt+space", {}},
      {"taken", {kAltSpace}, "ctrl+space", {"Alt+Space is taken: Vantrel now opens with Ctrl+Space"}},
      {"taken, Ctrl+Space too",
       {kAltSpace, kCtrlSpace},
       "cmd+space",
       {"Alt+Space is taken: Vantrel now opens with Super+Space"}},
      {"no candidate free",
       {kAltSpace, kCtrlSpace, kSuperSpace},
       "alt+space",
       {"Alt+Space is taken by another program: choose a key for Vantrel in Settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // File, registry, notices and counter are reset in each round, since the round before may have
    // moved the launcher to another key.
    std::ofstream(folder / "keybindings.json") << keybindings_text(default_keybindings());
    store_bindings(default_keybindings(), registry);
    notices.clear();
    tray_updates = 0;
    keys.taken = c.taken;
    settle_launcher_key(setup);
    EXPECT_EQ(registry.find("openVantrel")->accel, c.accel);
    EXPECT_EQ(file_accel(), c.accel);
    EXPECT_EQ(notices, c.notices);
    // Both the free key and the case without a candidate end on "alt+space" and must leave the
    // tray alone; a replacement updates it exactly once.
    EXPECT_EQ(tray_updates, c.accel == "alt+space" ? 0 : 1);
    EXPECT_TRUE(keys.hot_keys().empty()) << "a probe lets go of what it grabbed";
  }
  // The other bindings stay as they were.
  EXPECT_EQ(registry.find("clipboardHistory")->accel, "cmd+shift+c");
}

TEST_F(SettlingTheLauncherKey, ACandidateAnotherBindingUsesIsNotProposed) {
  // Ctrl+Space is not marked as taken, so the grabber alone would allow it. Only the comparison
  // with the clipboard binding can push the proposal on to "cmd+space".
  keys.taken = {kAltSpace};
  auto clipboard =
      parse_binding({"clipboardHistory", "ctrl+space", "Clipboard History", true, true, BindingKind::Combo});
  ASSERT_TRUE(clipboard);
  registry.store(*clipboard);
  settle_launcher_key(setup);
  EXPECT_EQ(registry.find("openVantrel")->accel, "cmd+space");
}

TEST_F(SettlingTheLauncherKey, AKeyThatIsNoGrabbedHotKeyIsLeftAlone) {
  // Alt+Space is marked as taken so that a probe of it would cause a replacement and a notice.
  // Their absence shows that neither a side-specific binding nor a removed one is acted on.
  keys.taken = {kAltSpace};
  auto side_specific = parse_binding({"openVantrel", "alt+space", "Open Vantrel", true, false, BindingKind::Combo});
  ASSERT_TRUE(side_specific);
  registry.store(*side_specific);  // read from the key tap, never grabbed
  settle_launcher_key(setup);
  registry.remove("openVantrel");
  settle_launcher_key(setup);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(file_accel(), "alt+space");
}

}  // namespace
}  // namespace shortcut_handler
