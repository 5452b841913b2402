/*
 * Tests the settings table, the JSON forms of the record and the defaults taken from the system.
 * Most tests start from sample_defaults or sample_record, which need no system probes, and compare
 * text, object and array forms with the record they came from. The table kSettingFields serves as
 * the reference for key names and their order. DefaultsTest alone uses the environment fixture,
 * with a faked gsettings command and a temporary home folder.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>

#include "application_settings/settings_record.h"
#include "application_settings/test_environment.h"

namespace application_settings {
namespace {

// Defaults without probes, with every system value set.
ApplicationSettings sample_defaults() {
  // Fixed values keep the expected texts independent of the machine that runs the tests.
  return settings_from_context(DefaultsContext{.home_folder = "/home/ada",
                                               .download_folder = "/home/ada/Downloads",
                                               .vault = "/home/ada/Documents",
                                               .locale = "en_US",
                                               .currency = "USD",
                                               .dark = true});
}

// A record that differs from the defaults wherever a type allows it.
ApplicationSettings sample_record() {
  ApplicationSettings s = sample_defaults();
  s.showFallbackResults = true;
  // A reset optional is written as null and must come back empty, not as its default.
  s.mediaDownloadPath.reset();
  s.defaultRealm = "realm-1";
  s.clipboardHistoryDomainTargets = {"example.com", "ünïcödé \"q\" \\ \n"};
  // The integers here sit at the top of their types: u64, then u8 with 255 and u32 with
  // 4294967295, so a reader with too narrow a range fails the round trip.
  s.popToRoot = std::numeric_limits<std::uint64_t>::max();
  s.kpUpdateFreq = 255;
  s.cbHistoryLength = 4294967295u;
  s.skintone = 3;
  s.modeSelectOrder = {};
  s.ai.currentChatScrollPos = 0.1;
  s.ai.enabledPresets = {{4294967295u, "prompt", "model"}};
  s.position.colorPicker = {-12.25, 1e300};
  s.vantrelBrowserSize = {800, 600.5};
  s.lightTheme.topLine.reset();
  s.darkTheme.colorTheme.reset();
  s.darkTheme.transparency = 255;
  return s;
}

// Pulls the top-level keys straight from the text, because a parsed nlohmann object would return
// them sorted and hide the written order.
std::vector<std::string> keys_in_text_order(const std::string& text) {
  std::vector<std::string> keys;
  sorvane::JsonTextReader r(text);
  EXPECT_TRUE(r.begin_object().ok());
  std::string key;
  while (*r.next_key(key)) {
    keys.push_back(key);
    // The value has to be consumed before the reader can move on to the following key.
    EXPECT_TRUE(r.skip_value().ok());
  }
  return keys;
}

// Pins what happens when a key is absent. The loader adds Fill keys from the defaults, and it
// names missing Required keys in its log when the file held other settings, so moving a key
// between the groups changes how existing files load.
TEST(SettingsTable, MissingKeyRules) {
  // The keys older files may lack.
  const std::set<std::string_view> fill = {"defaultRealm",
                                           "mediaDownloadPath",
                                           "clipboardHistoryDomainTargets",
                                           "calcEnabled",
                                           "fileContentSearch",
                                           "showFallbackResults",
                                           "fileContentPreviews",
                                           "anyWords",
                                           "clipboardHistoryDomainTargetsWhitelistMode",
                                           "clipboardHistoryAppTargets",
                                           "clipboardHistoryAppTargetsWhitelistMode",
                                           "searchEngine",
                                           "modeChangeEnabled",
                                           "appleNotesIndexed",
                                           "appleNotesEnabled",
                                           "opera",
                                           "firefox",
                                           "orion",
                                           "vivaldi",
                                           "helium",
                                           "zen",
                                           "menuItemSearch",
                                           "escBehavior",
                                           "folderView",
                                           "externalDrivesEnabled",
                                           "retypeDelay",
                                           "popToRoot",
                                           "contactsAction",
                                           "calcPrefix",
                                           "icloudDriveIndexed",
                                           "cloudStorageIndexed"};
  // A set drops repeated names, so the count shows that the list above has no duplicate.
  ASSERT_EQ(fill.size(), 31u);
  std::set<std::string_view> keys;
  for (const auto& f : kSettingFields) {
    keys.insert(f.key);
    // skintone belongs to neither group: it may be absent and then stays null.
    const auto expected = fill.count(f.key)     ? SettingMissing::Fill
                          : f.key == "skintone" ? SettingMissing::Null
                                                : SettingMissing::Required;
    EXPECT_EQ(f.missing, expected) << f.key;
  }
  EXPECT_EQ(keys.size(), 106u);  // no key twice
  EXPECT_EQ(find_setting_field("kpUpdateFreq")->change, SettingChange::U8);
  // The lookup is case-sensitive and gives a null pointer for an unknown name.
  EXPECT_EQ(find_setting_field("KpUpdateFreq"), nullptr);
}

// Sends both sample records through pretty text, parsed object and compact text, and expects an
// equal record from each.
TEST(SettingsJson, RoundTrip) {
  for (const auto& record : {sample_defaults(), sample_record()}) {
    auto text = write_settings_json(record);
    ASSERT_TRUE(text.ok()) << text.error();
    auto back = sorvane::read_json_text<ApplicationSettings>(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(*back == record);

    auto object = settings_to_json(record);
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_TRUE(visit_settings_map(*object).value() == record);

    auto compact = write_settings_compact(record);
    ASSERT_TRUE(compact.ok()) << compact.error();
    EXPECT_TRUE(sorvane::read_json_text<ApplicationSettings>(*compact).value() == record);
  }
}

TEST(SettingsJson, TextOfSettingsFile) {
  const std::string text = write_settings_json(sample_record()).value();
  // The text starts with "{" and a line break at index 1, so searching from index 2 finds the end
  // of the first member's line.
  EXPECT_EQ(text.substr(0, text.find('\n', 2) + 1), "{\n  \"showFallbackResults\": true,\n");
  const std::string end = "\n  \"currentTheme\": \"1\"\n}";  // no line break after "}"
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  for (const char* part : {
           "\n  \"mediaDownloadPath\": null,\n",
           "\n  \"popToRoot\": 18446744073709551615,\n",
           "\n  \"kpUpdateFreq\": 255,\n",
           "\n  \"skintone\": 3,\n",
           "\n  \"modeSelectOrder\": [],\n",
           "\n  \"browsers\": [],\n",
           "\n  \"vantrelBrowserSize\": {\n    \"width\": 800.0,\n    \"height\": 600.5\n  },\n",
           "\n  \"vantrelNotesSize\": {\n    \"width\": 0.0,\n    \"height\": 0.0\n  },\n",
           "\"colorPicker\": {\n      \"x\": -12.25,\n      \"y\": 1e+300\n    },",
           "\"currentChatScrollPos\": 0.1,",
           "\"ünïcödé \\\"q\\\" \\\\ \\n\"",
           "\n    \"auxClasses\": [\n      \"light-mode\"\n    ],\n",
           "\n    \"topLine\": null,\n",
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  std::vector<std::string> declared;
  for (const auto& f : kSettingFields) declared.emplace_back(f.key);
  // The file lists its keys in table order, so reordering the table changes the written file.
  EXPECT_EQ(keys_in_text_order(text), declared);
}

TEST(SettingsJson, ObjectAndCompactHoldTheSameKeys) {
  const auto record = sample_record();
  const auto object = settings_to_json(record).value();
  const auto compact = write_settings_compact(record).value();
  // Looks for spacing that the compact style must not produce. The line break inside the sample's
  // text does not count, since it is written as the escape \n.
  for (const char* spaced : {"\n", "\": ", ", ", "{ ", "[ "}) EXPECT_EQ(compact.find(spaced), std::string::npos);

  std::vector<std::string> declared, sorted;
  for (const auto& f : kSettingFields) declared.emplace_back(f.key);
  // The object iterates in key order, so `sorted` is expected to be alphabetical while the compact
  // text keeps the table's order.
  for (const auto& [key, value] : object.items()) sorted.push_back(key);
  EXPECT_EQ(keys_in_text_order(compact), declared);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_EQ(std::set<std::string>(sorted.begin(), sorted.end()),
            std::set<std::string>(declared.begin(), declared.end()));
  // The largest u64 has no exact double, so this fails if the number passes through floating point
  // on its way.
  EXPECT_EQ(object["popToRoot"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  // Height comes before width here because nested objects are sorted too; the settings text has
  // width first.
  EXPECT_EQ(sorvane::write_json_compact(object["vantrelNotesSize"]), R"({"height":0.0,"width":0.0})");
}

TEST(SettingsJson, ReaderForms) {
  const auto record = sample_record();
  const auto object = settings_to_json(record).value();
  nlohmann::json values = nlohmann::json::array();
  // The array form carries no keys, so a value's position must match its field's place in the
  // table.
  for (const auto& f : kSettingFields) values.push_back(object[std::string(f.key)]);
  EXPECT_TRUE(visit_settings_seq(values).value() == record);

  EXPECT_EQ(visit_settings_map(values).error(), "invalid type: sequence, expected a map");
  EXPECT_EQ(visit_settings_seq(object).error(), "invalid type: map, expected a sequence");
  // Dropping the last value leaves 105 of 106, and the array form has no rule that fills in a
  // missing one.
  values.erase(values.size() - 1);
  EXPECT_EQ(visit_settings_seq(values).error(),
            "invalid length 105, expected struct ApplicationSettings with 106 elements");

  // A discarded value marks removal because null is itself a tested input: defaultRealm accepts it
  // and homeFolder does not. The integers 256 and 4294967296 are one past the largest u8 and u32.
  // In the braces, {"a", 1} becomes an array, while {{"width", 1}} becomes an object.
  struct Case {
    const char* key;
    nlohmann::json value;  // discarded: the key is removed
    const char* error;     // nullptr: reads
  } cases[] = {
      {"chrome", nlohmann::json(nlohmann::json::value_t::discarded), "missing field `chrome`"},
      {"skintone", nlohmann::json(nlohmann::json::value_t::discarded), nullptr},
      {"defaultRealm", nullptr, nullptr},
      {"kpUpdateFreq", 256, "invalid value: integer `256`, expected u8"},
      {"popToRoot", 1.5, "invalid type: floating point `1.5`, expected u64"},
      {"cbHistoryLength", 4294967296, "invalid value: integer `4294967296`, expected u32"},
      {"browsers", {"a", 1}, "invalid type: integer `1`, expected a string"},
      {"homeFolder", nullptr, "invalid type: null, expected a string"},
      {"vantrelBrowserSize", {{"width", 1}}, "missing field `height`"},
      {"darkTheme", {{"id", "x"}}, "missing field `name`"},
  };
  for (const auto& c : cases) {
    // Starts again from the good object, so the error can come from the edited key alone.
    auto edited = object;
    if (c.value.is_discarded()) {
      edited.erase(c.key);
    } else {
      edited[c.key] = c.value;
    }
    auto read = visit_settings_map(edited);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << c.key << ": " << read.error();
    } else {
      ASSERT_FALSE(read.ok()) << c.key;
      EXPECT_EQ(read.error(), c.error) << c.key;
    }
  }
}

TEST(SettingsJson, TextThatIsNotUtf8IsRefused) {
  auto record = sample_defaults();
  // The byte e9 opens a three-byte UTF-8 sequence, but the text ends there, so the vault path is
  // not valid UTF-8.
  record.vault = "/home/caf\xe9";
  EXPECT_FALSE(write_settings_json(record).ok());
  EXPECT_FALSE(settings_to_json(record).ok());
}

class DefaultsTest : public SettingsEnvTest {};

// Takes the defaults twice, first with a dark desktop and an existing Documents folder, then with
// a failing gsettings and no Documents folder.
TEST_F(DefaultsTest, SystemValues) {
  fake_gsettings("echo \"'prefer-dark'\"");
  std::ostringstream log;
  auto dark = default_app_settings(log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(dark.homeFolder, home.string());
  // The download folder is the home folder with "/Downloads" appended; the folder is not looked
  // up.
  EXPECT_EQ(dark.mediaDownloadPath, home.string() + "/Downloads");
  EXPECT_EQ(dark.vault, (home / "Documents").string());
  EXPECT_EQ(dark.locale, "de_DE");
  // The currency is derived from the locale, so de_DE gives EUR.
  EXPECT_EQ(dark.defaultConvertCurrency, "EUR");
  EXPECT_TRUE(dark.darkMode);
  EXPECT_EQ(dark.currentTheme, "1");
  EXPECT_EQ(dark.lightTheme, default_light_theme());
  EXPECT_EQ(dark.darkTheme, default_dark_theme());
  EXPECT_EQ(dark.modeSelectOrder, default_mode_order());
  EXPECT_EQ(dark.popToRoot, 5000u);
  EXPECT_EQ(dark.searchTextInFilePrefix, "\"");
  EXPECT_EQ(dark.skintone, std::nullopt);
  EXPECT_EQ(dark.defaultRealm, std::nullopt);

  // A failing command counts as a light appearance, which also turns currentTheme from "1" to "0".
  fake_gsettings("exit 1");
  std::filesystem::remove(home / "Documents");
  auto light = default_app_settings(log);
  // The first call logged nothing, so the stream holds just the second call's message about the
  // missing folder.
  EXPECT_EQ(log.str(), "Documents did not exist for some reason -- \"" + home.string() + "/Documents\"\n");
  // Without a Documents folder the vault falls back to the home folder itself.
  EXPECT_EQ(light.vault, home.string());
  EXPECT_FALSE(light.darkMode);
  EXPECT_EQ(light.currentTheme, "0");
}

}  // namespace
}  // namespace application_settings
