/*
 * Checks CarbonHotKeys against a fake key layer and a registry filled with the default bindings.
 * Most tests register, then compare the grabbed names, ids or error text, sometimes changing the
 * registry or the fake in between and registering again. The last test leaves the hot keys alone
 * and sends key events through the tap's filter and step functions, to show who handles a combo
 * that registration skips.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/fake_global_keys.h"
#include "platform/log.h"
#include "raviziri/raviziri.h"
#include "shortcut_handler/key_recognition.h"
#include "shortcut_handler/keybindings_file.h"

namespace raviziri {
namespace {

using platform::KeyChord;
using shortcut_handler::ShortcutRegistry;

class HotKeys : public ::testing::Test {
 protected:
  // Fills only the registry; nothing is grabbed until a test registers, so a test can first change
  // the fake's state.
  void SetUp() override { shortcut_handler::store_bindings(shortcut_handler::default_keybindings(), registry); }

  // A set, because the registry hands out its bindings from an unordered map and the order of
  // registration is not fixed.
  std::set<std::string> registered_names() const {
    std::set<std::string> names;
    for (const auto& hot_key : hot_keys.registered()) names.insert(hot_key.name);
    return names;
  }
  std::vector<std::uint32_t> registered_ids() const {
    std::vector<std::uint32_t> ids;
    for (const auto& hot_key : hot_keys.registered()) ids.push_back(hot_key.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  platform::FakeGlobalKeys keys;
  ShortcutRegistry registry;
  std::vector<std::string> fired;
  std::ostringstream out;
  std::ostringstream err;
  // Declared last because it keeps references to the keys and the registry and pointers to both
  // streams; they are built before it and destroyed after it.
  CarbonHotKeys hot_keys{keys, registry, [this](const std::string& name) { fired.push_back(name); }, &out, &err};
};

TEST_F(HotKeys, TheDefaultsGrabExactlyTheFourAmbidextrousCombos) {
  hot_keys.register_carbon_hotkeys();
  EXPECT_EQ(registered_names(),
            (std::set<std::string>{"openVantrel", "clipboardHistory", "toggleClipboardHistory", "vantrelNotes"}));
  std::vector<KeyChord> grabbed;
  for (const auto& [id, chord] : keys.hot_keys()) grabbed.push_back(chord);
  const std::vector<KeyChord> want = {{' ', platform::kKeyAlt},
                                      {'c', platform::kKeySuper | platform::kKeyShift},
                                      {'p', platform::kKeyAlt | platform::kKeyShift},
                                      {'.', platform::kKeySuper}};
  // Finding each of four distinct chords, together with the size check below, proves that the
  // grabbed set is exactly this one, in whatever order.
  for (const auto& chord : want) EXPECT_NE(std::find(grabbed.begin(), grabbed.end(), chord), grabbed.end());
  EXPECT_EQ(grabbed.size(), 4u);
  EXPECT_EQ(err.str(), "");
}

TEST_F(HotKeys, IdentifiersAreNeverReusedAndAStaleOneIsIgnored) {
  platform::ScopedLogLevel debug(platform::LogLevel::Debug);  // the registration lines are debug lines
  hot_keys.register_carbon_hotkeys();
  EXPECT_EQ(registered_ids(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // Which of the ids 1 to 4 belongs to this binding depends on the map's order, so it is looked up
  // by name.
  std::uint32_t old_open = 0;
  for (const auto& hot_key : hot_keys.registered()) {
    if (hot_key.name == "openVantrel") old_open = hot_key.id;
  }

  ASSERT_TRUE(registry.set_ambi("openVantrel", false));
  hot_keys.register_carbon_hotkeys();
  // The first round used 1 to 4 and the counter goes on from there; with one binding no longer
  // eligible, the remaining three get 5, 6 and 7.
  EXPECT_EQ(registered_ids(), (std::vector<std::uint32_t>{5, 6, 7}));
  EXPECT_EQ(registered_names().count("openVantrel"), 0u) << "a side-specific combo is the key tap's";
  EXPECT_EQ(keys.hot_keys().size(), 3u) << "the old grabs are gone";

  // The second registration cleared the id table, so the lookup fails and the callback is not
  // reached. The front id below is 5, which is live.
  hot_keys.hotkey_event_handler(old_open);
  EXPECT_TRUE(fired.empty());
  hot_keys.hotkey_event_handler(registered_ids().front());
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_NE(out.str().find("[raviziri/carbon]: unregistered all hotkeys\n"), std::string::npos);
  EXPECT_NE(out.str().find("[raviziri/carbon]: registered 'vantrelNotes'\n"), std::string::npos);
}

TEST_F(HotKeys, ATakenCombinationFailsAloneWithItsTwoLines) {
  keys.taken = {{' ', platform::kKeyAlt}};
  hot_keys.register_carbon_hotkeys();
  EXPECT_EQ(registered_names(), (std::set<std::string>{"clipboardHistory", "toggleClipboardHistory", "vantrelNotes"}));
  // Comparing the whole text also shows that no other binding reported a failure.
  EXPECT_EQ(err.str(),
            "[raviziri/carbon]: failed to register 'openVantrel': BadAccess (another client holds this combination)\n"
            "[shortcut_handler]: failed to register Carbon hotkey for 'openVantrel'\n");
}

TEST_F(HotKeys, WithoutADisplayEveryBindingReportsTheMissingHandler) {
  keys.has_display = false;
  hot_keys.register_carbon_hotkeys();
  EXPECT_TRUE(hot_keys.registered().empty());
  // The expected text stops at the opening quote because the first binding to fail depends on the
  // map's order.
  EXPECT_NE(err.str().find("[raviziri/carbon]: failed to install handler: no X display\n"
                           "[shortcut_handler]: failed to register Carbon hotkey for '"),
            std::string::npos);
  // Once a display is there, the next registration installs the handler.
  keys.has_display = true;
  hot_keys.register_carbon_hotkeys();
  EXPECT_EQ(hot_keys.registered().size(), 4u);
}

TEST_F(HotKeys, AnAmbiOffComboIsMatchedAndSwallowedByTheKeyTapInstead) {
  ASSERT_TRUE(registry.set_ambi("openVantrel", false));
  shortcut_handler::ModifierSides sides;
  shortcut_handler::PendingCell<shortcut_handler::PendingChord> chord;
  shortcut_handler::PendingCell<shortcut_handler::PendingDoubleTap> double_tap;
  shortcut_handler::PendingCell<shortcut_handler::PendingAkimbo> akimbo;
  std::atomic<bool> disengaged{false};
  std::atomic<bool> guard{false};
  shortcut_handler::RecognitionContext context{&registry,   &sides, &chord, &double_tap, &akimbo,
                                               &disengaged, &guard, {},     nullptr};
  shortcut_handler::TapTranslator translator;
  const auto alt = translator.translate(58, true);
  // The modifier's own press is not swallowed; only the key that completes the combo is, as the
  // space press below shows. For each event the filter is asked before the step runs.
  EXPECT_FALSE(shortcut_handler::event_tap_filter(context, alt));
  shortcut_handler::shortcut_step(context, alt);
  const auto space = translator.translate(49, true);
  EXPECT_TRUE(shortcut_handler::event_tap_filter(context, space));
  EXPECT_EQ(shortcut_handler::shortcut_step(context, space), std::vector<std::string>{"openVantrel"});
}

}  // namespace
}  // namespace raviziri
