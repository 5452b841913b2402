/*
 * Drives the shortcut commands through a dispatcher and compares the reply, keybindings.json, the
 * registry and the recorded hook calls. The fixture points the AppData folder at a temporary
 * directory, so the handlers work on a file the test can write and read, while recording hooks
 * count hot-key registrations and tray updates. A table covers single edits, and a seeded random
 * run compares a long sequence with a model. Further cases cover file failures, unbound hooks, the
 * chord switch, loading and the discarded hotkey.
 */
#include "shortcut_handler/shortcut_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "commands/test_request.h"
#include "mdb/test_support.h"
#include "platform/log.h"
#include "runtime/cells.h"
#include "shortcut_handler/handler_state.h"
#include "shortcut_handler/hot_keys_test_support.h"
#include "shortcut_handler/keybindings_file.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons below rely
// on. A file that cannot be opened gives an empty text, not a failure.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next call reads it.
void put_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

void set_pending(ShortcutHandlerState& state) {
  state.chord.set({});
  state.double_tap.set({});
  state.akimbo.set({});
}

bool nothing_pending(const ShortcutHandlerState& state) {
  return !state.chord.get() && !state.double_tap.get() && !state.akimbo.get();
}

// Each test gets its own fixture object, while the folder override set through platform::paths()
// outlasts it; that is why TearDown has to take the override back.
class ShortcutCommands : public ::testing::Test {
 protected:
  // The start-up lines read here are info lines.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  void SetUp() override {
    platform::paths().set_override(platform::Folder::AppData, dir_.path());
    state_.registry.clear();
    bind_shortcut_commands(registry_, fakes_.hooks, state_);
  }
  void TearDown() override {
    platform::paths().set_override(platform::Folder::AppData, std::nullopt);
    state_.registry.clear();
    reset_recognition_state(state_);
    state_.chords_disengaged = false;
  }

  fs::path file() const { return dir_.path() / "keybindings.json"; }
  json file_value() const { return json::parse(read_file(file())); }

  // The reply of one call through the dispatcher.
  json call(const std::string& command, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(command, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    // A refusal passes this check as well: it is an ordinary answer whose value carries success
    // false, so refused calls can be compared by value.
    EXPECT_TRUE(answer->ok) << answer->text;
    return answer->value();
  }

  // The ASSERT returns from this helper alone; the calling test goes on after a failure here.
  void write_defaults() { ASSERT_TRUE(write_keybindings_text(file(), keybindings_text(default_keybindings()))); }

  mdb::testing::TempDir dir_;
  ShortcutHandlerState state_;
  commands::CommandRegistry registry_;
  testing::RecordingHooks fakes_;
};

json ok() { return json{{"success", true}}; }
json refused(const std::string& message) { return json{{"message", message}, {"success", false}}; }

json registration(const std::string& name, json shortcut) {
  return json{{"name", name}, {"shortcut", std::move(shortcut)}};
}

// Each row starts from the same state: the defaults on disk unless file_first is false,
// clipboardHistory bound to "cmd+shift+c", and all three recognisers pending. A row refused on its
// arguments expects that accelerator still bound and 0 registrations; one that gets as far as the
// registry expects 1, even when it unregisters a name that was not bound.
TEST_F(ShortcutCommands, EditingCallsChangeTheFileTheRegistryAndTheHotKeysTogether) {
  struct Case {
    std::string what;
    bool file_first = true;  // the defaults are on disk before the call
    std::string command;
    json payload;
    json reply;
    // What the file holds under the name afterwards; "unchanged": the bytes
    // are those from before the call.
    std::optional<json> entry;
    std::string name;
    std::optional<std::string> bound_accel;  // the registry afterwards
    int registrations;
    int tray_updates = 0;
  };
  // A JSON string, so it cannot equal a real entry, which is an object in these rows. A row with
  // nullopt instead expects that no file exists afterwards.
  const json unchanged = "unchanged";
  // The fallback for a name the file lacks, so a missing entry shows up as a mismatch and not as
  // an exception.
  const json absent = "absent";
  // The built-in entries of the defaults also hold `name`. It survives unregistering and toggling,
  // which edit the entry in place, but not registering, which builds the entry anew from six keys.
  const Case cases[] = {
      {"empty accel", true, "register_shortcut",
       registration("clipboardHistory", {{"accel", ""}, {"displayName", "Clips"}}),
       refused("Missing or empty 'accel' field"), unchanged, "clipboardHistory", "cmd+shift+c", 0},
      {"no displayName", true, "register_shortcut", registration("clipboardHistory", {{"accel", "cmd+k"}}),
       refused("Missing or invalid 'displayName' field"), unchanged, "clipboardHistory", "cmd+shift+c", 0},
      {"displayName 3", true, "register_shortcut",
       registration("clipboardHistory", {{"accel", "cmd+k"}, {"displayName", 3}}),
       refused("Missing or invalid 'displayName' field"), unchanged, "clipboardHistory", "cmd+shift+c", 0},
      {"bad double tap", true, "register_shortcut",
       registration("clipboardHistory", {{"accel", "double_tap:"}, {"displayName", "C"}, {"style", "double_tap"}}),
       refused("Invalid double_tap accelerator: double_tap:"), unchanged, "clipboardHistory", "cmd+shift+c", 0},
      {"double tap, built-in entry keeps six keys", true, "register_shortcut",
       registration("clipboardHistory", {{"accel", "double_tap:r_shift"},
                                         {"displayName", "C"},
                                         {"style", "double_tap"},
                                         {"name", "clipboardHistory"}}),
       ok(),
       json{{"accel", "double_tap:r_shift"},
            {"ambi", nullptr},
            {"displayName", "C"},
            {"global", nullptr},
            {"id", nullptr},
            {"style", "double_tap"}},
       "clipboardHistory", "double_tap:r_shift", 1},
      {"app entry drops icon and bundleId", true, "register_shortcut",
       registration("app:com.x", {{"accel", "cmd+1"},
                                  {"displayName", "X"},
                                  {"icon", "i"},
                                  {"bundleId", "com.x"},
                                  {"id", "com.x"},
                                  {"global", false},
                                  {"extra", 1}}),
       ok(), json{{"accel", "cmd+1"}, {"displayName", "X"}, {"id", "com.x"}, {"global", false}, {"extra", 1}},
       "app:com.x", "cmd+1", 1},
      {"no file: the defaults, then the entry", false, "register_shortcut",
       registration("realm:r1", {{"accel", "cmd+2"}, {"displayName", "R"}, {"realmId", "r1"}}), ok(),
       json{{"accel", "cmd+2"},
            {"ambi", nullptr},
            {"displayName", "R"},
            {"global", nullptr},
            {"id", nullptr},
            {"style", nullptr}},
       "realm:r1", "cmd+2", 1},
      {"openVantrel updates the tray", true, "register_shortcut",
       registration("openVantrel", {{"accel", "ctrl+space"}, {"displayName", "Open"}}), ok(),
       json{{"accel", "ctrl+space"},
            {"ambi", nullptr},
            {"displayName", "Open"},
            {"global", nullptr},
            {"id", nullptr},
            {"style", nullptr}},
       "openVantrel", "ctrl+space", 1, 1},
      {"unregister built-in", true, "unregister_shortcut", json{{"name", "clipboardHistory"}}, ok(),
       json{{"accel", ""},
            {"ambi", true},
            {"displayName", "Clipboard History"},
            {"global", true},
            {"id", 2},
            {"name", "clipboardHistory"},
            {"style", "combo"}},
       "clipboardHistory", std::nullopt, 1},
      {"unregister openVantrel updates the tray", true, "unregister_shortcut", json{{"name", "openVantrel"}}, ok(),
       json{{"accel", ""},
            {"ambi", true},
            {"displayName", "Open Vantrel"},
            {"global", true},
            {"id", 0},
            {"name", "openVantrel"},
            {"style", "combo"}},
       "openVantrel", std::nullopt, 1, 1},
      {"unregister missing built-in", true, "unregister_shortcut", json{{"name", "nope"}}, ok(), unchanged, "nope",
       std::nullopt, 1},
      {"unregister without a file", false, "unregister_shortcut", json{{"name", "clipboardHistory"}}, ok(),
       std::nullopt, "clipboardHistory", std::nullopt, 1},
      {"toggle", true, "toggle_ambidextrous", json{{"name", "clipboardHistory"}, {"ambi", false}}, ok(),
       json{{"accel", "cmd+shift+c"},
            {"ambi", false},
            {"displayName", "Clipboard History"},
            {"global", true},
            {"id", 2},
            {"name", "clipboardHistory"},
            {"style", "combo"}},
       "clipboardHistory", "cmd+shift+c", 1},
      {"toggle unknown", true, "toggle_ambidextrous", json{{"name", "nope"}, {"ambi", false}},
       refused("Shortcut 'nope' not found"), unchanged, "nope", std::nullopt, 0},
      {"toggle without a file", false, "toggle_ambidextrous", json{{"name", "clipboardHistory"}, {"ambi", false}},
       refused("Failed to read keybindings.json: No such file or directory"), std::nullopt, "clipboardHistory",
       "cmd+shift+c", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file());
    state_.registry.clear();
    fakes_.hot_keys.registrations = 0;
    fakes_.tray_updates = 0;
    if (c.file_first) write_defaults();
    // A working binding of the same name, as loaded at start.
    state_.registry.store(*parse_binding({"clipboardHistory", "cmd+shift+c", "Clipboard History"}));
    const std::string before = c.file_first ? read_file(file()) : "";
    // Set just before the call, so the check afterwards proves that this call dropped them, also
    // when it was refused.
    set_pending(state_);

    EXPECT_EQ(call(c.command, c.payload), c.reply);

    EXPECT_TRUE(nothing_pending(state_));
    if (!c.entry) {
      EXPECT_FALSE(fs::exists(file()));
    } else if (*c.entry == unchanged) {
      EXPECT_EQ(read_file(file()), before);
    } else {
      const json value = file_value();
      // Writing the parsed value again must reproduce the file exactly, which pins the layout
      // without spelling it out.
      EXPECT_EQ(read_file(file()), keybindings_text(value)) << "the written form";
      EXPECT_EQ(value.value(c.name, absent), *c.entry);
      // vantrelAI is one of the defaults; its presence shows that the edit was merged into the
      // file, also in the row where the call itself had to write the defaults.
      EXPECT_TRUE(value.contains("vantrelAI")) << "the other bindings stay";
    }
    auto bound = state_.registry.find(c.name);
    EXPECT_EQ(bound ? std::optional<std::string>(bound->accel) : std::nullopt, c.bound_accel);
    EXPECT_EQ(fakes_.hot_keys.registrations, c.registrations);
    EXPECT_EQ(fakes_.tray_updates, c.tray_updates);
  }
}

TEST_F(ShortcutCommands, RegistrationReadsFlagsAndStyleLeniently) {
  write_defaults();
  EXPECT_EQ(call("register_shortcut",
                 registration("cmd:c1",
                              {{"accel", "cmd+k -> p"}, {"displayName", "C"}, {"style", "chord"}, {"global", "no"}})),
            ok());
  auto chord = state_.registry.find("cmd:c1");
  ASSERT_TRUE(chord);
  EXPECT_EQ(chord->kind, BindingKind::Chord);
  EXPECT_TRUE(chord->global) << "a global that is not a boolean counts as true";
  EXPECT_TRUE(chord->ambi);
  // Neither value selects a chord: "Chord" differs from "chord" in case and 7 is not a string, so
  // both fall back to a combo instead of being refused.
  for (json style : {json("Chord"), json(7)}) {
    EXPECT_EQ(
        call("register_shortcut",
             registration("cmd:c2", {{"accel", "cmd+k"}, {"displayName", "C"}, {"style", style}, {"ambi", false}})),
        ok());
    EXPECT_EQ(state_.registry.find("cmd:c2")->kind, BindingKind::Combo);
    EXPECT_FALSE(state_.registry.find("cmd:c2")->ambi);
  }
  EXPECT_THAT(fakes_.out.str(), HasSubstr("[vantrel]: registered shortcut 'cmd:c1' with accel 'cmd+k -> p'\n"));
}

TEST_F(ShortcutCommands, UnregisteringRemovesUserEntriesAndWarnsOfMissingOnes) {
  write_defaults();
  ASSERT_EQ(call("register_shortcut", registration("app:a", {{"accel", "cmd+1"}, {"displayName", "A"}})), ok());
  ASSERT_EQ(call("unregister_shortcut", json{{"name", "app:a"}}), ok());
  EXPECT_FALSE(file_value().contains("app:a"));
  EXPECT_FALSE(state_.registry.find("app:a"));
  ASSERT_EQ(call("unregister_shortcut", json{{"name", "nope"}}), ok());
  EXPECT_THAT(fakes_.out.str(), HasSubstr("[vantrel]: unregistered dynamic shortcut 'app:a'\n"));
  EXPECT_THAT(fakes_.out.str(),
              HasSubstr("[vantrel]: warning - vantrel shortcut 'nope' not found in keybindings.json\n"));
}

TEST_F(ShortcutCommands, FileFailuresAreAnsweredAfterTheRegistryChanged) {
  // A directory in the file's place passes the existence check, so no defaults are written, and
  // then fails to be read, which gives all three commands the same message.
  fs::create_directory(file());
  const json payloads[] = {
      registration("vantrelAI", {{"accel", "cmd+j"}, {"displayName", "AI"}}),
      json{{"name", "vantrelAI"}},
      json{{"name", "vantrelAI"}, {"ambi", true}},
  };
  const char* names[] = {"register_shortcut", "unregister_shortcut", "toggle_ambidextrous"};
  // The order carries the test: registering binds vantrelAI, unregistering takes it away again,
  // and toggling fails before it reaches the registry.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    auto reply = call(names[i], payloads[i]);
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["message"], "Failed to read keybindings.json: Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(file()));
  // register bound it, unregister unbound it; toggle found nothing in the file.
  EXPECT_FALSE(state_.registry.find("vantrelAI"));
  EXPECT_EQ(fakes_.hot_keys.registrations, 2);
}

TEST_F(ShortcutCommands, UnboundHooksRefuseWithoutChangingAnything) {
  write_defaults();
  const std::string before = read_file(file());
  state_.registry.store(*parse_binding({"openVantrel", "alt+space", "Open Vantrel"}));

  commands::CommandRegistry no_tray;
  // An empty function leaves the tray hook unbound while the hot keys are bound, so this refusal
  // can come only from the tray check.
  ShortcutHooks tray_unbound{&fakes_.hot_keys, {}, &fakes_.out};
  bind_shortcut_commands(no_tray, tray_unbound, state_);
  auto answer = std::make_shared<commands::testing::Answer>();
  no_tray.dispatch(commands::testing::make_request(
      "register_shortcut", registration("openVantrel", {{"accel", "ctrl+space"}, {"displayName", "O"}}), answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->value(), refused(kTrayUnbound));

  commands::CommandRegistry no_hot_keys;
  // Neither hook is bound and the name is "openVantrel", yet the hot-key message is expected,
  // because that hook is checked first.
  ShortcutHooks unbound{};
  bind_shortcut_commands(no_hot_keys, unbound, state_);
  for (auto [command, payload] :
       {std::pair<std::string, json>{"register_shortcut",
                                     registration("openVantrel", {{"accel", "ctrl+space"}, {"displayName", "O"}})},
        {"unregister_shortcut", json{{"name", "openVantrel"}}},
        {"toggle_ambidextrous", json{{"name", "openVantrel"}, {"ambi", false}}}}) {
    SCOPED_TRACE(command);
    auto reply = std::make_shared<commands::testing::Answer>();
    no_hot_keys.dispatch(commands::testing::make_request(command, payload, reply));
    ASSERT_TRUE(reply->wait());
    EXPECT_EQ(reply->value(), refused(kHotKeysUnbound));
  }
  EXPECT_EQ(read_file(file()), before);
  // The old accelerator and a count of 0 show that the refusals came ahead of the store and of the
  // hot keys, also for the first registry, whose hot keys were bound.
  EXPECT_EQ(state_.registry.find("openVantrel")->accel, "alt+space");
  EXPECT_EQ(fakes_.hot_keys.registrations, 0);
}

// A random run of register, unregister and toggle keeps the file and the
// registry equal to a plain model of both.
TEST_F(ShortcutCommands, RandomEditsKeepFileAndRegistryLikeAModel) {
  write_defaults();
  // The model file starts as the defaults while the model registry starts empty, so a step can
  // also meet an entry that has no running binding.
  json model_file = default_keybindings();
  std::map<std::string, std::pair<std::string, bool>> model_registry;  // name -> (accel, ambi)

  const std::vector<std::string> names = {"vantrelAI", "colorPicker", "app:a", "cmd:b", "realm:r"};
  // The list does not mark which of these are valid; the test asks parse_combo_accelerator which
  // outcome to expect.
  const std::vector<std::string> accels = {"cmd+k", "alt+shift+p", "cmd+", "l_ctrl+space", "foo"};
  // A fixed seed gives the same sequence in each run, so a failure at a given step can be
  // repeated.
  std::mt19937 random(38);
  auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  for (int step = 0; step < 150; ++step) {
    const std::string name = pick(names);
    const bool ambi = random() % 2 == 0;
    // States the prefix rule on its own, since the handler's version sits in an unnamed namespace
    // and cannot be called from here.
    const bool user = name.rfind("app:", 0) == 0 || name.rfind("cmd:", 0) == 0;
    switch (random() % 3) {
      case 0: {
        const std::string accel = pick(accels);
        // No style is sent, so each registration is parsed as a combo. The icon must be missing
        // from the file in both cases: user entries drop it and the others do not take it over.
        json shortcut = {{"accel", accel}, {"displayName", name}, {"ambi", ambi}, {"icon", "x"}};
        auto reply = call("register_shortcut", registration(name, shortcut));
        // A refused accelerator leaves both models alone. The break ends only the switch, so the
        // comparison at the end of the step still checks that nothing moved.
        if (!parse_combo_accelerator(accel)) {
          ASSERT_EQ(reply, refused("Invalid combo accelerator: " + accel));
          break;
        }
        ASSERT_EQ(reply, ok());
        model_registry[name] = {accel, ambi};
        model_file[name] = user ? json{{"accel", accel}, {"ambi", ambi}, {"displayName", name}}
                                : json{{"accel", accel},    {"ambi", ambi},  {"displayName", name},
                                       {"global", nullptr}, {"id", nullptr}, {"style", nullptr}};
        break;
      }
      case 1:
        ASSERT_EQ(call("unregister_shortcut", json{{"name", name}}), ok());
        model_registry.erase(name);
        if (user) {
          model_file.erase(name);
        } else if (model_file.contains(name)) {
          model_file[name]["accel"] = "";
        }
        break;
      case 2: {
        auto reply = call("toggle_ambidextrous", json{{"name", name}, {"ambi", ambi}});
        // Whether the file has the name decides the reply, not whether it is bound: a built-in
        // that was unregistered keeps its entry and can still be toggled.
        if (!model_file.contains(name)) {
          ASSERT_EQ(reply, refused("Shortcut '" + name + "' not found"));
          break;
        }
        ASSERT_EQ(reply, ok());
        model_file[name]["ambi"] = ambi;
        // An entry without a running binding changes in the file only; toggling must not bring a
        // binding into being. The check is needed in the model too, because model_registry[name]
        // would insert one.
        if (model_registry.contains(name)) model_registry[name].second = ambi;
        break;
      }
    }
    ASSERT_EQ(file_value(), model_file) << "step " << step;
    std::map<std::string, std::pair<std::string, bool>> registry;
    for (const auto& binding : state_.registry.all()) registry[binding.name] = {binding.accel, binding.ambi};
    ASSERT_EQ(registry, model_registry) << "step " << step;
  }
}

TEST_F(ShortcutCommands, ChordSwitchLoadAndSaveHotkey) {
  // Two recognisers are pending, so that the test can tell dropping the chord from a reset of
  // everything.
  state_.chord.set({});
  state_.double_tap.set({});
  EXPECT_EQ(call("disengage_chord_system", json::object()), ok());
  EXPECT_TRUE(state_.chords_disengaged);
  EXPECT_FALSE(state_.chord.get());
  EXPECT_TRUE(state_.double_tap.get()) << "only the chord is dropped";
  EXPECT_EQ(call("disengage_chord_system", json::object()), ok());
  EXPECT_EQ(call("engage_chord_system", json::object()), ok());
  EXPECT_FALSE(state_.chords_disengaged) << "the switch counts nothing";

  // An array, which the editing commands would refuse as not an object; loading hands it back
  // unaltered.
  put_file(file(), R"([{"accel": "cmd+k"}])");
  EXPECT_EQ(call("load_keyboard_shortcuts", json::object()),
            (json{{"keybindings", json::parse(R"([{"accel": "cmd+k"}])")}, {"success", true}}));
  // A null hotkey is accepted, and the comparison after it shows that the file was left alone.
  EXPECT_EQ(call("save_hotkey", json{{"hotkey", nullptr}}), ok());
  EXPECT_EQ(read_file(file()), R"([{"accel": "cmd+k"}])");

  put_file(file(), "{");
  EXPECT_THAT(call("load_keyboard_shortcuts", json::object())["message"].get<std::string>(),
              StartsWith("Error parsing keybindings.json: "));
  fs::remove(file());
  EXPECT_EQ(call("load_keyboard_shortcuts", json::object()),
            refused("Failed to read keybindings.json: No such file or directory"));
}

TEST_F(ShortcutCommands, TheInstallBindsTheShortcutCommands) {
  commands::CommandRegistry fresh;
  EXPECT_FALSE(fresh.bound("save_hotkey"));

  bind_shortcut_commands(fresh, fakes_.hooks, state_);
  EXPECT_TRUE(fresh.bound("save_hotkey"));
  auto answer = std::make_shared<commands::testing::Answer>();
  fresh.dispatch(commands::testing::make_request("save_hotkey", json{{"hotkey", 1}}, answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok);
  // Checks the raw text and not the parsed value, which pins the exact form of the reply, without
  // spaces.
  EXPECT_EQ(answer->text, R"({"success":true})");
}

}  // namespace
}  // namespace shortcut_handler
