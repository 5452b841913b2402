/*
 * Runs ensure_keybindings_file on real files in a temporary folder and compares the resulting
 * bytes, the printed lines and the notices. The fixture points the application-data folder at that
 * folder and wires a test handle, an output stream and an unopened realm database into the setup.
 * Each test puts a file in place, or none, makes the call and reads the file back. One test runs
 * the application-data layout step first, as the start does, and another opens a realm database of
 * its own for each case.
 */
#include "shortcut_handler/keybindings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "platform/log.h"
#include "runtime/app_data_layout.h"
#include "runtime/test_shell.h"

namespace shortcut_handler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Binary mode, so the comparison sees the exact bytes. A file that cannot be opened reads as an
// empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next call. Old content is replaced.
void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The JSON object keeps its members sorted by key, whatever their order in the file; the order as
// written is checked on the text instead.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class KeybindingsFile : public ::testing::Test {
 protected:
  // The repairs' lines read here are info lines.
  platform::ScopedLogLevel info_{platform::LogLevel::Info};
  void SetUp() override {
    handle_.set(&runtime::testing::test_shell());
    // Sends everything that resolves the application-data folder through these paths to the
    // temporary folder.
    paths_.set_override(platform::Folder::AppData, dir_.path());
    setup_.handle = &handle_;
    setup_.paths = &paths_;
    setup_.realm_db = &realm_db_;
    setup_.out = &out_;
  }

  fs::path file() const { return dir_.path() / "keybindings.json"; }

  mdb::testing::TempDir dir_;
  runtime::AppHandleCell handle_;
  platform::Paths paths_;
  // Holds no connection, so read_realm_ids gives none and the realm step leaves the bindings alone
  // in the tests that use it.
  mdb::ConnectionCell realm_db_;
  std::ostringstream out_;
  KeybindingsSetup setup_;
};

TEST_F(KeybindingsFile, NoFileGivesTheDefaultsInTheirWrittenForm) {
  ensure_keybindings_file(setup_);
  const std::string text = read(file());
  // rfind with position 0 tests for a prefix. It shows the two-space indent and the sorted order
  // at both levels: "audioDevices" first, "accel" before "ambi".
  EXPECT_EQ(text.rfind("{\n  \"audioDevices\": {\n    \"accel\": \"\",\n    \"ambi\": true,", 0), 0u) << text;
  // The text ends with the brace, without a final line break.
  EXPECT_EQ(text.back(), '}');
  auto value = json::parse(text);
  EXPECT_THAT(keys_of(value),
              ElementsAre("audioDevices", "clipboardHistory", "colorPicker", "emojiPicker", "instantSend",
                          "openVantrel", "toggleClipboardHistory", "vantrelAI", "vantrelNotes"));
  for (const auto& [name, entry] : value.items()) {
    EXPECT_THAT(keys_of(entry), ElementsAre("accel", "ambi", "displayName", "global", "id", "name", "style")) << name;
    // The name inside an entry must equal the key it is stored under.
    EXPECT_EQ(entry["name"], name);
  }
  EXPECT_EQ(value["instantSend"],
            json::parse(R"({"accel": "akimbo:cmd", "ambi": true, "displayName": "Instant Send", "global": true,
                            "id": 7, "name": "instantSend", "style": "akimbo"})"));
  EXPECT_THAT(text, HasSubstr("\n    \"accel\": \"alt+space\",\n    \"ambi\": true,\n    \"displayName\": \"Open "
                              "Vantrel\",\n    \"global\": true,\n    \"id\": 0,\n    \"name\": \"openVantrel\",\n    "
                              "\"style\": \"combo\"\n  },\n"));
  EXPECT_THAT(out_.str(), HasSubstr("[vantrel]: keybindings.json not found. Creating file with default keybindings...\n"
                                    "Default keybindings written successfully at " +
                                    file().string() + "\n"));
}

// The cases share one folder, and each overwrites the file of the one before. The third shows that
// an "ambi" already set to false is kept and that a value which is no object is passed over.
TEST_F(KeybindingsFile, RepairsEmptyAndOldFiles) {
  const std::string defaults = keybindings_text(default_keybindings());
  struct Case {
    std::string before;
    std::string after;
    std::string printed;
  };
  const Case cases[] = {
      {" {} \n", defaults, "[vantrel]: keybindings.json is empty\n"},
      // What an earlier repair left: no binding the program could load.
      {"[]", defaults, "[vantrel]: keybindings is not a JSON object. Writing default keybindings...\n"},
      // Entries that are objects gain "ambi": true; one rewrite, in the
      // written form.
      {R"({"b": {"accel": "y", "ambi": false}, "a": {"accel": "x"}, "c": 3})",
       "{\n  \"a\": {\n    \"accel\": \"x\",\n    \"ambi\": true\n  },\n  \"b\": {\n    \"accel\": \"y\",\n    "
       "\"ambi\": false\n  },\n  \"c\": 3\n}",
       "[vantrel]: updating keybindings schema with new fields\n[vantrel]: keybindings schema updated successfully\n"},
      // Nothing to change: the bytes stay as they are.
      {R"({"b":{"ambi":true}})", R"({"b":{"ambi":true}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    out_.str("");
    put(file(), c.before);
    ensure_keybindings_file(setup_);
    EXPECT_EQ(read(file()), c.after);
    EXPECT_THAT(out_.str(), HasSubstr(c.printed));
    // Every string contains the empty one, so the check above proves nothing for the case that
    // prints nothing; silence needs its own comparison.
    if (c.printed.empty()) {
      EXPECT_EQ(out_.str(), "");
    }
  }
}

TEST_F(KeybindingsFile, KeepsACopyOfAFileThatDoesNotParseBeforeWritingTheDefaults) {
  // The outer object is never closed, so the text does not parse although it holds a binding worth
  // keeping.
  put(file(), "{\"app:x\": {\"accel\": \"cmd+k\"},");
  ensure_keybindings_file(setup_);
  EXPECT_EQ(read(file()), keybindings_text(default_keybindings()));
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    // The rest of the copy's name is not fixed here, so it is found by its prefix.
    if (entry.path().filename().string().rfind("keybindings.json.unreadable-", 0) == 0) copies.push_back(entry.path());
  }
  // Must stop the test on failure, because the next lines use copies[0].
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read(copies[0]), "{\"app:x\": {\"accel\": \"cmd+k\"},");
  EXPECT_THAT(out_.str(), HasSubstr("[vantrel]: invalid JSON in keybindings.json: "));
  EXPECT_THAT(out_.str(), HasSubstr("kept in " + copies[0].string()));

  // Without a copy nothing is written.
  out_.str("");
  put(file(), "not json");
  // Stands in for a failed copy. The damaged file must then survive byte for byte, and the
  // defaults must not be reported as written.
  setup_.keep_copy = [](const fs::path&, std::string_view) -> sorvane::Result<fs::path> {
    return sorvane::err(std::string("No space left on device"));
  };
  ensure_keybindings_file(setup_);
  EXPECT_EQ(read(file()), "not json");
  EXPECT_THAT(out_.str(), HasSubstr("left as it is: No space left on device"));
  EXPECT_THAT(out_.str(), Not(HasSubstr("Default keybindings written")));
}

// The start as it runs: the layout first, then the key bindings' own
// repair. Whatever the damage, the defaults come back (Alt+Space included),
// a copy keeps what there was to keep, and the user is told once.
// The 64 MiB file is most of its run time (it is read, found to be no
// bindings and copied whole): it stands for a file that grew without bound,
// which must not stop the start.
TEST_F(KeybindingsFile, EveryDamagedFormGetsTheDefaultsBackThroughTheStart) {
  const std::string defaults = keybindings_text(default_keybindings());
  std::string big = "\"";
  // 64u << 20 is 67108864 letters; with the quotes around them the file is one valid JSON string,
  // so it parses but is not an object.
  big.append(64u << 20, 'a');
  big += "\"";
  // `copied` says whether a copy must be left. The binary text is built with its length of 7,
  // because its leading zero byte would otherwise end it at once.
  const struct {
    const char* name;
    std::string text;
    bool copied;
  } cases[] = {
      {"empty", "", false},      {"truncated", R"({"openVantrel": {"accel": "alt+space", "ambi": tr)", true},
      {"an array", "[]", false}, {"binary", std::string("\x00\x01\xff\xfe{\x80[", 7), true},
      {"64 MiB", big, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the copies of the case before too, so the count below belongs to this case alone.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    put(file(), c.text);
    std::vector<std::string> notices;
    // The same callback goes to the layout step and to the key bindings' repair, so `notices`
    // gathers what both of them tell the user.
    auto notify = [&notices](std::string text) { notices.push_back(std::move(text)); };
    setup_.notify = notify;
    ::testing::internal::CaptureStderr();
    // Must come before ensure_keybindings_file, in the order of the start. What it prints to
    // standard error is captured and dropped.
    runtime::ensure_app_data_layout(paths_, {}, notify);
    (void)::testing::internal::GetCapturedStderr();
    ensure_keybindings_file(setup_);

    const std::string after = read(file());
    EXPECT_EQ(after, defaults);
    EXPECT_EQ(json::parse(after)["openVantrel"]["accel"], "alt+space");
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with("keybindings.json.unreadable-")) copies.push_back(entry.path());
    }
    ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
    const std::string told = "keybindings.json could not be read, so the default shortcuts are back.";
    if (c.copied) {
      // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 64 MiB.
      EXPECT_TRUE(read(copies[0]) == c.text) << "the copy holds the old bytes";
      // Comparing the whole vector proves that the user is told exactly once: a second notice from
      // either step would fail here.
      EXPECT_EQ(notices, std::vector<std::string>{told + " The old file is kept as " + copies[0].string() + "."});
    } else {
      EXPECT_EQ(notices, std::vector<std::string>{told});
    }
  }
}

TEST_F(KeybindingsFile, RemovesBindingsOfRealmsThatNoLongerExist) {
  // Every entry already has "ambi", so no upgrade rewrites the file and a change can only come
  // from the realm step. The text is deliberately not in the written form, which makes a rewrite
  // visible.
  const std::string bindings =
      R"({"realm:r1": {"ambi": true}, "realm:gone": {"ambi": true}, "realm:": {"ambi": true},
          "app:x": {"ambi": true}, "cmd:y": {"ambi": true}, "realmX": {"ambi": true}})";
  struct Case {
    std::optional<std::vector<std::string>> realms;  // none: the database is not open
    std::vector<std::string> kept;
  };
  // Only keys that start with "realm:" are tied to the database: "realmX" stays in all four cases.
  // An open database without realms removes all realm bindings, an unopened one removes none.
  const Case cases[] = {
      {std::vector<std::string>{"r1"}, {"app:x", "cmd:y", "realm:r1", "realmX"}},
      {std::vector<std::string>{"r1", ""}, {"app:x", "cmd:y", "realm:", "realm:r1", "realmX"}},
      {std::vector<std::string>{}, {"app:x", "cmd:y", "realmX"}},
      {std::nullopt, {"app:x", "cmd:y", "realm:", "realm:gone", "realm:r1", "realmX"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.realms ? ::testing::PrintToString(*c.realms) : "not open");
    // A fresh folder and database for each case, so no realm row carries over.
    mdb::testing::TempDir dir;
    paths_.set_override(platform::Folder::AppData, dir.path());
    mdb::ConnectionCell realm_db;
    // Points at a local of this pass, so the setup must not be used after the pass ends without
    // setting it again.
    setup_.realm_db = &realm_db;
    if (c.realms) {
      mdb::testing::Output output;
      auto connection = mdb::init_realm_db(dir.path(), output.context());
      ASSERT_TRUE(connection) << connection.error();
      for (const auto& id : *c.realms) {
        auto insert = connection->prepare("INSERT INTO Realms (realm_id, name, iat, uat) VALUES (?1, 'Realm', 0, 0)");
        // Each part is tried only if the one before it worked; a row that is not inserted stops
        // the test, since the expected keys would be wrong.
        ASSERT_TRUE(insert && insert->bind_text(1, id) && insert->run());
      }
      // The connection moves into the shared one, which the cell then hands to read_realm_ids.
      realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(connection).value()));
    }
    out_.str("");
    put(dir.path() / "keybindings.json", bindings);
    ensure_keybindings_file(setup_);
    const std::string text = read(dir.path() / "keybindings.json");
    EXPECT_THAT(keys_of(json::parse(text)), ElementsAreArray(c.kept));
    // There are six bindings. Fewer left means the file was rewritten, so it must equal its own
    // written form; all six left means no write, so the original bytes must still be there.
    if (c.kept.size() < 6) {
      EXPECT_EQ(text, keybindings_text(json::parse(text)));
    } else {
      EXPECT_EQ(text, bindings);
    }
    // Four are left only in the first case, where the database holds just r1 and "realm:gone" is
    // among those removed.
    if (c.kept.size() == 4) {
      EXPECT_THAT(out_.str(), HasSubstr("[vantrel]: removed orphaned keybinding 'realm:gone'\n"));
    }
  }
}

// The folder is there and could be written, so the absent file shows that the handle check alone
// stops the work. The output is compared whole: nothing else may be printed.
TEST_F(KeybindingsFile, DoesNothingBeforeTheApplicationHandleExists) {
  runtime::AppHandleCell no_handle;
  setup_.handle = &no_handle;
  ensure_keybindings_file(setup_);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(out_.str(), "[vantrel]: app_handle not initialized\n");
}

}  // namespace
}  // namespace shortcut_handler
