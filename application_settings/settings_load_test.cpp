/*
 * Runs load_settings_file on prepared texts and checks four results each time: the record, the log
 * text, the copies kept beside the file and the notices. Each test gets its text from a literal or
 * by editing the defaults as a JSON object, and passes it through the fixture's load. The expected
 * record is the defaults with the few members the case should keep. The cases move from a file
 * rejected whole, through missing and unreadable members, to silent loads and a write-and-read
 * round trip.
 */
#include "application_settings/settings_load.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/test_environment.h"

namespace application_settings {
namespace {

namespace fs = std::filesystem;

class SettingsLoadTest : public SettingsEnvTest {
 protected:
  // What one load left behind. copy_path stays empty when no copy was made, so read it only after
  // checking copies.
  struct Loaded {
    ApplicationSettings record;
    std::string log;
    std::vector<std::string> copies;  // contents of the files kept aside
    std::vector<std::string> notices;
    std::string copy_path;  // of the last copy
  };

  // Loads settings.json holding `text` (none: no file) and collects what was
  // kept aside, leaving the folder empty again.
  Loaded load(const std::optional<std::string>& text) {
    // An earlier load in the same test leaves its settings.json in place. Removing it first makes
    // a text of std::nullopt really mean that there is no file.
    const fs::path file = data / "settings.json";
    fs::remove(file);
    if (text) write_file(file, *text);
    std::ostringstream log;
    std::vector<std::string> notices;
    // The callback writes into a local vector that is moved away on the next line, so only notices
    // given before load_settings_file returns are counted.
    auto record = load_settings_file(file, log, [&notices](std::string text) { notices.push_back(std::move(text)); });
    Loaded loaded{std::move(record), log.str(), {}, std::move(notices), {}};
    for (const auto& entry : fs::directory_iterator(data)) {
      // Only the prefix is compared; the rest of the name is free and reaches the tests through
      // copy_path. Each copy is deleted once read, so the next load in a loop counts its own
      // copies only.
      if (entry.path().filename().string().starts_with("settings.json.unreadable-")) {
        loaded.copies.push_back(read_file(entry.path()));
        loaded.copy_path = entry.path().string();
        fs::remove(entry.path());
      }
    }
    return loaded;
  }

  // The defaults as a JSON object, to edit per case.
  nlohmann::json full_object() { return settings_to_json(default_app_settings()).value(); }
};

TEST_F(SettingsLoadTest, FallBackToTheDefaults) {
  const ApplicationSettings defaults = default_app_settings();
  // The byte E9 starts a three-byte sequence in UTF-8, but a quote follows it, so the text is
  // invalid. The row using it takes the expected error from sorvane::parse_value, so it checks
  // that the loader passes the parser's error on, not how it is worded.
  const std::string not_utf8 = "{\"chrome\": \"caf\xe9\"}";
  const std::string err = "ERR loading application settings -- ";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string log;  // its first line; empty: nothing at all
    bool kept;        // the file was copied aside, and the toast says so
  } cases[] = {
      // No settings at all, as at the first start: the defaults, silently.
      {"no file", std::nullopt, "", false},
      {"empty object", "{}", "", false},
      {"null", "null", "", false},
      {"not JSON", "{oops", err + "key must be a string at line 1 column 2", true},
      {"empty file", "", err + "EOF while parsing a value at line 1 column 0", false},
      {"array", "[]", err + "invalid type: sequence, expected a map", false},
      {"array with values", "[1, 2]", err + "invalid type: sequence, expected a map", true},
      {"string", "\"x\"", err + "invalid type: string \"x\", expected a map", true},
      {"number", "5", err + "invalid type: integer `5`, expected a map", true},
      {"boolean", "true", err + "invalid type: boolean `true`, expected a map", true},
      {"not UTF-8", not_utf8, err + sorvane::parse_value(not_utf8).error(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.text);
    EXPECT_TRUE(loaded.record == defaults);
    // With an empty log, find gives npos and substr returns the whole empty string, which matches
    // the empty log of a silent row.
    EXPECT_EQ(loaded.log.substr(0, loaded.log.find('\n')), c.log);
    // An ASSERT, because copies[0] below needs the element to exist.
    ASSERT_EQ(loaded.copies.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(loaded.copies[0], *c.text);
      EXPECT_NE(loaded.log.find("The unusable settings file was copied to \"" + loaded.copy_path + "\""),
                std::string::npos)
          << loaded.log;
      EXPECT_EQ(loaded.notices, std::vector<std::string>{"settings.json could not be read, so the default settings "
                                                         "are in use. The old file is kept as " +
                                                         loaded.copy_path + "."});
    } else {
      // Without a copy, the error line is the only line: one line break for a row with an error,
      // none for a silent one.
      EXPECT_EQ(std::count(loaded.log.begin(), loaded.log.end(), '\n'), c.log.empty() ? 0 : 1) << loaded.log;
      EXPECT_TRUE(loaded.notices.empty());
    }
  }
}

// A file cut short or edited by hand keeps every member it has.
TEST_F(SettingsLoadTest, MissingMembersTakeTheirDefaultsAndTheRestIsKept) {
  // Both erased keys are Required, so the log must name them. They appear in table order, safari
  // before lightTheme, although the sorted keys of a JSON object would give the reverse.
  auto calc_off = full_object();
  calc_off["calcEnabled"] = false;
  calc_off["searchEngine"] = "duckduckgo";
  calc_off.erase("safari");
  calc_off.erase("lightTheme");
  // "Chrome" is an unknown key, so its true is dropped and chrome counts as missing. The default
  // of chrome is false, hence the expected record is plain defaults.
  auto wrong_case = full_object();
  wrong_case["Chrome"] = true;
  wrong_case.erase("chrome");
  // Nearly every key is missing here, but the line names Required ones only: opera stands between
  // chrome and edge in the table and is Fill, so it is not listed. The expected text stops after
  // browserOpen because the list goes on.
  const nlohmann::json by_hand = {{"onboardingComplete", true}, {"killPrefix", "kill "}};

  ApplicationSettings calc_off_record = default_app_settings();
  calc_off_record.calcEnabled = false;
  calc_off_record.searchEngine = "duckduckgo";
  ApplicationSettings by_hand_record = default_app_settings();
  by_hand_record.onboardingComplete = true;
  by_hand_record.killPrefix = "kill ";

  const struct {
    const char* name;
    nlohmann::json object;
    ApplicationSettings record;
    std::string line;  // the first line
  } cases[] = {
      {"two missing", calc_off, calc_off_record, "settings.json lacks safari, lightTheme; their defaults are used"},
      {"a key in the wrong case", wrong_case, default_app_settings(),
       "settings.json lacks chrome; their defaults are used"},
      {"two members", by_hand, by_hand_record, "settings.json lacks chrome, edge, brave, safari, browserOpen, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.object.dump());
    EXPECT_TRUE(loaded.record == c.record);
    // Only the start is compared, since the full list of the last case is longer and the line
    // about the copy may follow.
    EXPECT_TRUE(loaded.log.starts_with(c.line)) << loaded.log;
    EXPECT_EQ(loaded.log.find("ERR"), std::string::npos) << loaded.log;
    EXPECT_EQ(loaded.copies, std::vector<std::string>{c.object.dump()}) << "the copy aside stays";
    EXPECT_TRUE(loaded.notices.empty()) << "nothing the user set was lost";
  }
}

// The rows sit on the edges of the types: 255 fits a u8 while 256 and -1 do not, and
// 18446744073709551615 is 2^64-1, the largest u64. The ai row has currentModel but not
// defaultModel, so the whole ai record goes back to its default, not just the absent member.
TEST_F(SettingsLoadTest, AMemberThatCannotBeReadFallsBackAlone) {
  struct Case {
    const char* key;
    nlohmann::json value;
    const char* error;  // nullptr: loads with the value
  } cases[] = {
      {"kpUpdateFreq", 255, nullptr},
      {"kpUpdateFreq", 256, "invalid value: integer `256`, expected u8"},
      {"kpUpdateFreq", -1, "invalid value: integer `-1`, expected u8"},
      {"popToRoot", 1.5, "invalid type: floating point `1.5`, expected u64"},
      {"popToRoot", 18446744073709551615u, nullptr},
      {"calcEnabled", "yes", "invalid type: string \"yes\", expected a boolean"},
      {"ai", {{"currentModel", "m"}}, "missing field `defaultModel`"},
      {"skintone", "dark", "invalid type: string \"dark\", expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto object = full_object();
    object["searchEngine"] = "duckduckgo";  // kept whatever else falls back
    object[c.key] = c.value;
    auto loaded = load(object.dump());
    EXPECT_EQ(loaded.record.searchEngine, "duckduckgo");
    if (c.error == nullptr) {
      EXPECT_EQ(loaded.log, "");
      // Comparing as JSON values lets one line serve members of different C++ types.
      EXPECT_EQ(settings_to_json(loaded.record).value()[c.key], c.value);
      continue;
    }
    EXPECT_EQ(loaded.log.substr(0, loaded.log.find('\n')),
              std::string("settings.json: ") + c.key + " cannot be read (" + c.error + "); its default is used");
    auto expected = default_app_settings();
    expected.searchEngine = "duckduckgo";
    EXPECT_TRUE(loaded.record == expected);
    ASSERT_EQ(loaded.copies, std::vector<std::string>{object.dump()});
    EXPECT_EQ(loaded.notices,
              std::vector<std::string>{"Some settings in settings.json could not be read and are back "
                                       "to their defaults: " +
                                       std::string(c.key) + ". The old file is kept as " + loaded.copy_path + "."});
  }
}

TEST_F(SettingsLoadTest, OlderFileGetsTheFillInValues) {
  auto object = full_object();
  for (const auto& f : kSettingFields) {
    // Removes the Fill keys and also skintone, the one Null key. Its default is null too, so the
    // expected record can still start from the defaults.
    if (f.missing != SettingMissing::Required) object.erase(std::string(f.key));
  }
  // The default is false, so a true in the record can only come from the file.
  object["safari"] = true;           // kept as stored
  object["Helium"] = true;           // another key: ignored
  object["unknownKey"] = {1, 2, 3};  // ignored
  auto loaded = load(object.dump());
  EXPECT_EQ(loaded.log, "");
  EXPECT_TRUE(loaded.copies.empty());

  ApplicationSettings expected = default_app_settings();
  expected.safari = true;
  EXPECT_TRUE(loaded.record == expected);
  // These values are spelled out because the comparison above would still pass if
  // default_app_settings itself changed.
  EXPECT_EQ(loaded.record.mediaDownloadPath, home.string() + "/Downloads");
  EXPECT_EQ(loaded.record.popToRoot, 5000u);
  EXPECT_EQ(loaded.record.searchEngine, "google");
  EXPECT_FALSE(loaded.record.helium);
}

TEST_F(SettingsLoadTest, NullsStayNull) {
  // "absent" removes skintone alone; "null" stores null in three members. mediaDownloadPath is a
  // Fill key with a path as its default, yet a stored null must stay null: filling in applies to a
  // lacking key, not to a null one.
  for (const char* variant : {"absent", "null"}) {
    SCOPED_TRACE(variant);
    auto object = full_object();
    object["skintone"] = 4;
    object["defaultRealm"] = "r";
    object["mediaDownloadPath"] = "/elsewhere";
    if (std::string(variant) == "absent") {
      object.erase("skintone");
    } else {
      object["skintone"] = nullptr;
      object["defaultRealm"] = nullptr;
      object["mediaDownloadPath"] = nullptr;
    }
    auto loaded = load(object.dump());
    EXPECT_EQ(loaded.log, "");
    EXPECT_EQ(loaded.record.skintone, std::nullopt);
    const std::string text = write_settings_json(loaded.record).value();
    // A null member is written out, not left away. The pattern includes the two-space indent and
    // the comma, so it also depends on the pretty layout and on skintone not being the last key.
    EXPECT_NE(text.find("\n  \"skintone\": null,\n"), std::string::npos);
    if (std::string(variant) == "null") {
      EXPECT_EQ(loaded.record.defaultRealm, std::nullopt);
      EXPECT_EQ(loaded.record.mediaDownloadPath, std::nullopt);
      EXPECT_NE(text.find("\n  \"defaultRealm\": null,\n"), std::string::npos);
    }
  }
}

// calcEnabled is a Fill key with default true: a stored false must survive the filling in, and
// only its absence turns the calculator on.
TEST_F(SettingsLoadTest, CalculatorFollowsTheRecord) {
  auto object = full_object();
  object["calcEnabled"] = false;
  auto loaded = load(sorvane::write_json_pretty(object));
  EXPECT_FALSE(loaded.record.calcEnabled);
  object.erase("calcEnabled");
  loaded = load(object.dump());
  EXPECT_TRUE(loaded.record.calcEnabled);
}

// The chosen values could be lost in writing: 9 in a std::uint8_t must come out as a number, not a
// character, 1024.5 must keep its fraction, and skintone must come back as a value instead of
// null.
TEST_F(SettingsLoadTest, ReadsBackWhatTheSaveWrites) {
  auto record = default_app_settings();
  record.kpUpdateFreq = 9;
  record.browsers = {"safari", "zen"};
  record.vantrelBrowserSize = {1024.5, 700};
  record.skintone = 5;
  auto loaded = load(write_settings_json(record).value());
  EXPECT_EQ(loaded.log, "");
  EXPECT_TRUE(loaded.record == record);
}

}  // namespace
}  // namespace application_settings
