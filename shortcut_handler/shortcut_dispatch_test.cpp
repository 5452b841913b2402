/*
 * Runs dispatch_shortcut against recording actions and compares the recorded lines, the two output
 * streams and the fake window list with what a shortcut should cause. The fixture wires the
 * actions once in SetUp; a test then changes fixture members such as `visible` or `active`,
 * dispatches a name and reads `calls`. Realm rows come through the real read_realm_object from a
 * database in a temporary folder, and commands are real files, so the lock limit and the path
 * checks are exercised too. Records pile up within a test, hence the clearing between steps.
 */
#include "shortcut_handler/shortcut_dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "platform/fake_front_windows.h"

namespace shortcut_handler {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every action recorded as one line; the launcher's visibility, the active
// realm and the realm rows are whatever the test sets.
class DispatchTest : public ::testing::Test {
 protected:
  // The lambdas read the fixture's members when they are called, so a test can change `visible`,
  // `active` or the flags after this has run and the next dispatch sees it.
  void SetUp() override {
    fs::create_directories(commands.path() / "commands");
    actions.toggle_launcher = [this] { calls.push_back("toggle"); };
    actions.toggle_launcher_plain = [this] { calls.push_back("toggle_plain"); };
    actions.mode_shortcut_action = [this](std::string_view view) { calls.push_back("view " + std::string(view)); };
    actions.instant_send_capture = [this] { calls.push_back("capture"); };
    actions.activate_custom_command = [this](const std::string& id) { calls.push_back("open command " + id); };
    actions.close_preview = [this] { calls.push_back("close_preview"); };
    actions.set_active_realm = [this](std::string id) { calls.push_back("set_active_realm " + id); };
    actions.main_window_visible = [this] { return visible; };
    actions.hide_main_window = [this] { calls.push_back("hide_main"); };
    actions.active_realm = [this](std::chrono::milliseconds) { return active; };
    actions.update_setting = [this](const std::string& key, nlohmann::json value) {
      calls.push_back("setting " + key + " " + value.dump());
    };
    actions.clipboard_history_on = &history_on;
    actions.arm_instant_send = [this] { calls.push_back("arm"); };
    actions.realm_object = [this](const std::string& id, std::chrono::milliseconds limit) {
      return read_realm_object(realm_db, id, limit);
    };
    actions.emit_activate_realm = [this](nlohmann::json realm) { calls.push_back("activate_realm " + realm.dump()); };
    actions.front = &front;
    actions.launch_application = [this](const std::string& id) -> sorvane::Result<void> {
      calls.push_back("launch " + id);
      if (id == "iclouddrive") return sorvane::err("not available on this system");
      return sorvane::ok();
    };
    actions.commands_dir = [this]() -> sorvane::Result<fs::path> { return commands.path() / "commands"; };
    // command.json's "text" member is the parameter text.
    actions.parse_custom_command = [](const std::string& text) -> sorvane::Result<CommandParameters> {
      // The last argument turns exceptions off: bad input gives a discarded value, which is not an
      // object and so ends in the error below.
      auto json = nlohmann::json::parse(text, nullptr, false);
      if (!json.is_object()) return sorvane::err("expected value at line 1 column 1");
      if (!json.contains("text")) return CommandParameters{};
      return CommandParameters{json["text"].get<std::string>()};
    };
    actions.start_custom_command = [this](const std::string& id) { calls.push_back("run command " + id); };
    actions.reindex_in_progress = &reindexing;
    actions.preview_open = &preview_open;
    actions.out = &out;
    actions.err = &err;
  }

  void dispatch(const std::string& name) { dispatch_shortcut(actions, name); }
  void write_command(const std::string& id, const std::string& json) {
    fs::create_directories(commands.path() / "commands" / id);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a dispatch reads it. An existing file is overwritten.
    std::ofstream(commands.path() / "commands" / id / "command.json") << json;
  }
  // Until this is called the cell is empty and reads end in NoDatabase. The row leaves
  // description, theme_id and shortcut out, so they come back as JSON nulls. A failing ASSERT
  // leaves this helper only, not the test that called it.
  void open_realm_db() {
    auto connection = mdb::init_realm_db(realm_folder.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection
                    ->execute("INSERT INTO Realms (realm_id, name, icon, item_count, iat, uat) "
                              "VALUES ('work', 'Work', 'briefcase', 3, 100, 200)")
                    .ok());
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(*connection)));
  }

  ShortcutActions actions;
  std::vector<std::string> calls;
  std::optional<bool> visible = false;
  // The outer value is set and the inner one is not: the lock was obtained and no realm is active.
  // Resetting the outer one would stand for a busy lock.
  std::optional<std::optional<std::string>> active = std::optional<std::string>();
  std::atomic<bool> history_on{true}, reindexing{false}, preview_open{false};
  platform::FakeFrontWindows front;
  mdb::ConnectionCell realm_db;
  mdb::testing::TempDir commands, realm_folder;
  std::ostringstream out, err;
};

// The last two rows show that a name must match exactly: a capital "O" is enough to make
// "OpenVantrel" unknown.
TEST_F(DispatchTest, BuiltInNames) {
  struct Case {
    const char* name;
    std::vector<std::string> calls;
    const char* out;
  } cases[] = {
      {"openVantrel", {"toggle"}, ""},
      {"emojiPicker", {"view emoji-picker"}, ""},
      {"colorPicker", {"view color-picker"}, ""},
      {"vantrelNotes", {"view vantrel-notes"}, ""},
      {"clipboardHistory", {"view clipboard-manager"}, ""},
      {"audioDevices", {"view audio-devices"}, "Audio devices triggered!\n"},
      {"instantSend", {"arm", "capture"}, ""},
      {"vantrelAI", {}, ""},
      {"x", {}, "[vantrel]: unknown shortcut: x\n"},
      {"OpenVantrel", {}, "[vantrel]: unknown shortcut: OpenVantrel\n"},
  };
  for (const auto& c : cases) {
    calls.clear();
    out.str("");
    dispatch(c.name);
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(out.str(), c.out) << c.name;
  }
}

// The fake close_preview records its call but leaves preview_open true, so the second dispatch
// closes again. The flag is still set when the re-index begins, so the empty list also proves that
// the re-index is checked before the preview.
TEST_F(DispatchTest, AnOpenPreviewClosesFirstAndAReindexDropsEverything) {
  preview_open = true;
  dispatch("vantrelAI");
  dispatch("openVantrel");
  EXPECT_THAT(calls, ElementsAre("close_preview", "close_preview", "toggle"));

  calls.clear();
  reindexing = true;
  dispatch("openVantrel");
  EXPECT_THAT(calls, IsEmpty());
  EXPECT_EQ(out.str(), "[vantrel]: shortcut 'openVantrel' deferred - reindexing in progress\n");
}

// Recording starts out true in the fixture, so the first press must store false. The setting has
// to carry the new value, not the one before the press.
TEST_F(DispatchTest, ToggleClipboardHistoryTwiceStopsThenResumesRecording) {
  dispatch("toggleClipboardHistory");
  EXPECT_FALSE(history_on);
  dispatch("toggleClipboardHistory");
  EXPECT_TRUE(history_on);
  EXPECT_THAT(calls, ElementsAre("setting clipboardHistoryEnabled false", "setting clipboardHistoryEnabled true"));
  EXPECT_EQ(out.str(), "TOGGLE CLIPBOARD HISTORY: enabled: false\nTOGGLE CLIPBOARD HISTORY: enabled: true\n");
}

// Hiding and activating are recorded by the fake window list, launches in `calls`. The front
// window is not set again between the first two presses, so the second relies on the fake's hide
// having taken the editor out of front.
TEST_F(DispatchTest, AnApplicationIsHiddenActivatedOrLaunched) {
  // An installed application is named by its desktop id.
  const platform::FrontApp editor{7, "gedit", 70, "org.gnome.gedit"}, terminal{8, "xterm", 80};
  front.set_running({editor, terminal});
  front.set_front(editor);

  dispatch("app:org.gnome.gedit");  // in front: hidden
  EXPECT_THAT(front.hidden(), ElementsAre(editor));
  dispatch("app:org.gnome.gedit");  // running behind: activated
  EXPECT_THAT(front.activated(), ElementsAre(editor));
  dispatch("app:gedit");  // the class of an installed application names nothing
  EXPECT_THAT(calls, ElementsAre("launch gedit"));
  calls.clear();
  EXPECT_THAT(calls, IsEmpty());

  // Not running: launched by its id, and a visible launcher goes.
  visible = true;
  dispatch("app:org.example.Notes");
  dispatch("app:iclouddrive");
  // The failed launch is followed by "hide_main" too: the launcher goes whether or not the
  // application started.
  EXPECT_THAT(calls, ElementsAre("launch org.example.Notes", "hide_main", "launch iclouddrive", "hide_main"));
  EXPECT_EQ(err.str(), "[vantrel]: failed to launch application 'iclouddrive': not available on this system\n");
}

// The rows cover the ways a brace pair fails to ask for a value: optional, with a default, blank,
// empty or unclosed. "{a?} {b}" shows that the search goes on past an optional name.
TEST_F(DispatchTest, ACommandWithARequiredParameterOpensInTheLauncherOthersRunAtOnce) {
  struct Case {
    const char* text;
    bool opens;
  } cases[] = {
      {"echo {name}", true},        {"{a?} {b}", true},  {"echo {name?}", false},
      {"echo {name:world}", false}, {"echo { }", false}, {"echo hello", false},
      {"echo {unclosed", false},    {"echo {}", false},  {"", false},
  };
  for (const auto& c : cases) {
    calls.clear();
    write_command("c1", nlohmann::json{{"text", c.text}}.dump());
    dispatch("cmd:c1");
    EXPECT_THAT(calls, ElementsAre(c.opens ? "open command c1" : "run command c1")) << c.text;
  }
  calls.clear();
  // Without a "text" member the parameter text is none rather than empty, and the command runs as
  // well.
  write_command("c2", "{}");
  dispatch("cmd:c2");
  EXPECT_THAT(calls, ElementsAre("run command c2"));
}

TEST_F(DispatchTest, ACommandThatIsGoneOrOutsideTheCommandsFolderIsNotFound) {
  // A command file outside the commands folder.
  std::ofstream(commands.path() / "command.json") << "{}";
  fs::create_directories(commands.path() / "x");
  std::ofstream(commands.path() / "x" / "command.json") << "{}";
  for (const char* id : {"deleted", "../../x", "..", ".", "", "../x", "a/b", "a\\b"}) {
    err.str("");
    dispatch(std::string("cmd:") + id);
    EXPECT_EQ(err.str(), std::string("[vantrel]: command '") + id + "' not found\n") << id;
  }
  EXPECT_THAT(calls, IsEmpty());

  write_command("broken", "not json");
  err.str("");
  dispatch("cmd:broken");
  EXPECT_EQ(err.str(), "[vantrel]: failed to parse command 'broken': expected value at line 1 column 1\n");
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(DispatchTest, ARealmOpensTheHiddenLauncherAndHidesItWhenAlreadyShown) {
  open_realm_db();
  dispatch("realm:work");
  // dump() writes the keys in alphabetical order, not in the order read_realm_object lists them,
  // so the expected text is sorted.
  EXPECT_THAT(calls,
              ElementsAre("activate_realm {\"description\":null,\"iat\":100,\"icon\":\"briefcase\",\"id\":\"work\","
                          "\"item_count\":3,\"name\":\"Work\",\"shortcut\":null,\"theme_id\":null,\"uat\":200}",
                          "toggle_plain", "set_active_realm work"));

  calls.clear();
  visible = true;
  active = std::optional<std::string>("work");
  dispatch("realm:work");
  // Entry 0 is the announcement, which is made even when the launcher is about to hide.
  EXPECT_EQ(calls[1], "hide_main");

  // Visible in another realm: the launcher stays and switches.
  calls.clear();
  active = std::optional<std::string>("home");
  dispatch("realm:work");
  // Exactly the announcement and the switch: a third entry would mean that the window was hidden
  // or toggled.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "set_active_realm work");
}

// `calls` is not cleared anywhere in this test, so each check for an empty list covers all the
// dispatches before it.
TEST_F(DispatchTest, ARealmThatCannotBeReadIsNeitherAnnouncedNorActivated) {
  dispatch("realm:work");
  EXPECT_EQ(err.str(), "[realm] Database not initialized\n");

  open_realm_db();
  err.str("");
  dispatch("realm:gone");
  EXPECT_EQ(err.str(), "[realm] Realm not found in database: gone\n");

  // The database's lock is held past the 9 ms limit.
  err.str("");
  {
    // The guard is held by this thread while another one dispatches, so the waiting thread is not
    // the owner of the lock. The join comes inside the block, which keeps the lock taken until the
    // 9 ms have run out.
    auto guard = realm_db.get()->lock();
    std::thread other([this] { dispatch("realm:work"); });
    other.join();
  }
  EXPECT_EQ(err.str(), "[realm] Could not acquire database lock\n");
  EXPECT_THAT(calls, IsEmpty());

  // Without window "main" nothing is looked up.
  visible.reset();
  dispatch("realm:work");
  EXPECT_THAT(calls, IsEmpty());
}

}  // namespace
}  // namespace shortcut_handler
