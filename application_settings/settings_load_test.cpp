#include "application_settings/settings_load.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/test_environment.h"

namespace application_settings {
namespace {

namespace fs = std::filesystem;

class SettingsLoadTest : public SettingsEnvTest {
 protected:
  struct Loaded {
    ApplicationSettings record;
    std::string log;
    std::vector<std::string> copies;  // contents of the files kept aside
  };

  // Loads settings.json holding `text` (none: no file) and collects what was
  // kept aside, leaving the folder empty again.
  Loaded load(const std::optional<std::string>& text) {
    const fs::path file = data / "settings.json";
    fs::remove(file);
    if (text) write_file(file, *text);
    CALC_ENABLED = !CALC_ENABLED.load();  // the load must set it either way
    std::ostringstream log;
    Loaded loaded{load_settings_file(file, log), log.str(), {}};
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path().filename().string().rfind("settings.json.bad-", 0) == 0) {
        loaded.copies.push_back(read_file(entry.path()));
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
  auto wrong_case = full_object();
  wrong_case["Chrome"] = wrong_case["chrome"];
  wrong_case.erase("chrome");
  auto calc_off = full_object();
  calc_off["calcEnabled"] = false;
  calc_off.erase("safari");

  const std::string err2 = "ERR_2 deser application settings -- ";
  const std::string err = "ERR loading application settings -- ";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string log;  // its first line
    bool kept;        // the file was copied aside
  } cases[] = {
      {"no file", std::nullopt, err2 + "missing field `chrome`", false},
      {"empty object", "{}", err2 + "missing field `chrome`", false},
      {"null", "null", err2 + "missing field `chrome`", false},
      {"not JSON", "{oops", err + "key must be a string at line 1 column 2", true},
      {"empty file", "", err + "EOF while parsing a value at line 1 column 0", false},
      {"array", "[]", err + "invalid type: sequence, expected a map", false},
      {"array with values", "[1, 2]", err + "invalid type: sequence, expected a map", true},
      {"string", "\"x\"", err + "invalid type: string \"x\", expected a map", true},
      {"number", "5", err + "invalid type: integer `5`, expected a map", true},
      {"boolean", "true", err + "invalid type: boolean `true`, expected a map", true},
      {"not UTF-8", "{\"chrome\": \"caf\xe9\"}", err2 + "missing field `chrome`", true},
      {"wrong-case required key", wrong_case.dump(), err2 + "missing field `chrome`", true},
      {"calcEnabled false, a key missing", calc_off.dump(), err2 + "missing field `safari`", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.text);
    EXPECT_TRUE(loaded.record == defaults);
    EXPECT_TRUE(CALC_ENABLED.load()) << "follows the record in use";
    EXPECT_EQ(loaded.log.substr(0, loaded.log.find('\n')), c.log);
    ASSERT_EQ(loaded.copies.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(loaded.copies[0], *c.text);
      EXPECT_NE(loaded.log.find("The unusable settings file was copied to \"" + data.string() +
                                "/settings.json.bad-"),
                std::string::npos)
          << loaded.log;
    } else {
      EXPECT_EQ(std::count(loaded.log.begin(), loaded.log.end(), '\n'), 1) << loaded.log;
    }
  }
}

TEST_F(SettingsLoadTest, ValuesThatFallBack) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto object = full_object();
    object[c.key] = c.value;
    auto loaded = load(object.dump());
    if (c.error == nullptr) {
      EXPECT_EQ(loaded.log, "");
      EXPECT_EQ(settings_to_json(loaded.record).value()[c.key], c.value);
    } else {
      EXPECT_EQ(loaded.log.substr(0, loaded.log.find('\n')),
                std::string("ERR_2 deser application settings -- ") + c.error);
      EXPECT_TRUE(loaded.record == default_app_settings());
    }
  }
}

TEST_F(SettingsLoadTest, OlderFileGetsTheFillInValues) {
  auto object = full_object();
  for (const auto& f : kSettingFields) {
    if (f.missing != SettingMissing::Required) object.erase(std::string(f.key));
  }
  object["safari"] = true;               // kept as stored
  object["Helium"] = true;               // another key: ignored
  object["unknownKey"] = {1, 2, 3};      // ignored
  auto loaded = load(object.dump());
  EXPECT_EQ(loaded.log, "");
  EXPECT_TRUE(loaded.copies.empty());

  ApplicationSettings expected = default_app_settings();
  expected.safari = true;
  EXPECT_TRUE(loaded.record == expected);
  EXPECT_EQ(loaded.record.mediaDownloadPath, home.string() + "/Downloads");
  EXPECT_EQ(loaded.record.popToRoot, 5000u);
  EXPECT_EQ(loaded.record.searchEngine, "google");
  EXPECT_FALSE(loaded.record.helium);
}

TEST_F(SettingsLoadTest, NullsStayNull) {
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
    EXPECT_NE(text.find("\n  \"skintone\": null,\n"), std::string::npos);
    if (std::string(variant) == "null") {
      EXPECT_EQ(loaded.record.defaultRealm, std::nullopt);
      EXPECT_EQ(loaded.record.mediaDownloadPath, std::nullopt);
      EXPECT_NE(text.find("\n  \"defaultRealm\": null,\n"), std::string::npos);
    }
  }
}

TEST_F(SettingsLoadTest, CalculatorFollowsTheRecord) {
  auto object = full_object();
  object["calcEnabled"] = false;
  auto loaded = load(sorvane::write_json_pretty(object));
  EXPECT_FALSE(loaded.record.calcEnabled);
  EXPECT_FALSE(CALC_ENABLED.load());
  object.erase("calcEnabled");
  loaded = load(object.dump());
  EXPECT_TRUE(loaded.record.calcEnabled);
  EXPECT_TRUE(CALC_ENABLED.load());
}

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
