/*
 * Checks how themes are read and written, the exact content of the two built-in themes, and the
 * search and check of the user's theme files. The record tests start from the dark theme as a JSON
 * object, change one thing and read it back, so a failure points at that change. The file tests
 * write small files to disk and look at which ones are accepted.
 */
#include "application_settings/custom_theme.h"

#include <gtest/gtest.h>

#include "application_settings/builtin_themes.h"
#include "application_settings/test_environment.h"
#include "application_settings/theme_files.h"

namespace application_settings {
namespace {

// The dark theme as a JSON object, to edit one member per case.
nlohmann::json dark_object() { return *theme_to_json(default_dark_theme()); }

// Reads from a parsed value, so the errors carry no position; reading from text adds the line and
// column, as TextForms shows.
sorvane::Result<CustomTheme> read_theme(const nlohmann::json& v) { return sorvane::read_json_value<CustomTheme>(v); }

TEST(CustomTheme, NullableColours) {
  auto with_null = dark_object();
  // An explicit null must clear the default colour that the reader puts in place beforehand, and
  // must be written again as null.
  with_null["topLine"] = nullptr;
  auto theme = read_theme(with_null);
  ASSERT_TRUE(theme.ok()) << theme.error();
  EXPECT_EQ(theme->topLine, std::nullopt);
  sorvane::JsonWriter w;
  write_custom_theme(w, *theme);
  EXPECT_NE(w.text().find("\"topLine\":null"), std::string::npos);

  auto absent = dark_object();
  // With the keys erased, the colours expected below can only come from the reader's defaults.
  // colorTheme has no default colour and becomes null.
  for (const char* key : {"topLine", "iconColor", "controlBarTopEdge", "colorTheme"}) absent.erase(key);
  theme = read_theme(absent);
  ASSERT_TRUE(theme.ok()) << theme.error();
  EXPECT_EQ(theme->topLine, "#8585858a");
  EXPECT_EQ(theme->iconColor, "#8585858a");
  EXPECT_EQ(theme->controlBarTopEdge, "#8585858a");
  EXPECT_EQ(theme->colorTheme, std::nullopt);
}

TEST(CustomTheme, ReadErrors) {
  // transparency is an 8-bit unsigned number, so 255 is the last value taken and 256 the first
  // refused. A fraction is reported as a wrong type, not as a value out of range.
  struct Case {
    const char* key;
    nlohmann::json value;  // discarded (null) marks an absent key
    const char* error;     // nullptr: reads
  } cases[] = {
      {"transparency", nlohmann::json(nlohmann::json::value_t::discarded), "missing field `transparency`"},
      {"id", nlohmann::json(nlohmann::json::value_t::discarded), "missing field `id`"},
      {"transparency", 255, nullptr},
      {"transparency", 256, "invalid value: integer `256`, expected u8"},
      {"transparency", -1, "invalid value: integer `-1`, expected u8"},
      {"transparency", 1.5, "invalid type: floating point `1.5`, expected u8"},
      {"name", 5, "invalid type: integer `5`, expected a string"},
      {"auxClasses", {"a", 1}, "invalid type: integer `1`, expected a string"},
      {"edges", nullptr, "invalid type: null, expected a string"},
      {"background", "#fff", nullptr},  // an unknown key is skipped
  };
  for (const auto& c : cases) {
    // A fresh object for each case keeps one edit from reaching the next.
    auto object = dark_object();
    if (c.value.is_discarded()) {
      object.erase(c.key);
    } else {
      object[c.key] = c.value;
    }
    auto theme = read_theme(object);
    if (c.error == nullptr) {
      EXPECT_TRUE(theme.ok()) << c.key << ": " << theme.error();
    } else {
      // The assert ends the test before error() is asked of a read that succeeded.
      ASSERT_FALSE(theme.ok()) << c.key;
      EXPECT_EQ(theme.error(), c.error) << c.key;
    }
  }
  auto not_object = read_theme("x");
  ASSERT_FALSE(not_object.ok());
  EXPECT_EQ(not_object.error(), "invalid type: string \"x\", expected struct CustomTheme");
}

TEST(CustomTheme, TextForms) {
  // A key given twice fails on text.
  auto twice = sorvane::read_json_text<CustomTheme>(R"({"id": "a", "id": "b"})");
  ASSERT_FALSE(twice.ok());
  // Counted from 1, the second "id" fills columns 13 to 16 and column 17 is the colon after it.
  // The repeated key is reported even though the other required keys are missing too.
  EXPECT_EQ(twice.error(), "duplicate field `id` at line 1 column 17");

  // The written text keeps record order and reads back equal; an extra key is gone.
  auto object = dark_object();
  // No member is called background, so the reader skips this key and the writer has nothing to
  // write for it.
  object["background"] = "#fff";
  auto theme = read_theme(object);
  ASSERT_TRUE(theme.ok()) << theme.error();
  sorvane::JsonWriter w;
  write_custom_theme(w, *theme);
  // The closing quote in the search text matters: background1 and background2 are in the output
  // and would match without it.
  EXPECT_EQ(w.text().find("background\""), std::string::npos);
  // rfind with position 0 looks at the start of the text only, so this is a prefix check.
  EXPECT_EQ(w.text().rfind("{\"id\":\"1\",\"name\":\"Default\",\"appearance\":\"dark\",", 0), 0u);
  // transparency is last in the list, and its key, the colon, the 1 and the closing brace make 17
  // characters.
  EXPECT_EQ(w.text().substr(w.text().size() - 17), "\"transparency\":1}");
  EXPECT_EQ(sorvane::read_json_text<CustomTheme>(w.text()).value(), default_dark_theme());

  // The array of the 34 values in record order.
  nlohmann::json values = nlohmann::json::array();
  // The values are collected from the written text because a parsed JSON object sorts its keys and
  // would lose the record order.
  sorvane::JsonTextReader r(w.text());
  ASSERT_TRUE(r.begin_object().ok());
  std::string key;
  while (*r.next_key(key)) values.push_back(*r.read_value());
  ASSERT_EQ(values.size(), 34u);
  EXPECT_EQ(read_theme(values).value(), default_dark_theme());
  // Drops transparency, the last value. The array form is refused for its length, with 33 values
  // where 34 are needed.
  values.erase(values.size() - 1);
  EXPECT_EQ(read_theme(values).error(), "invalid length 33, expected struct CustomTheme with 34 elements");
}

TEST(BuiltinThemes, ExactTables) {
  // Compared as JSON values, where key order does not count; TextForms covers the order of the
  // written text.
  const auto light = *theme_to_json(default_light_theme());
  const auto dark = *theme_to_json(default_dark_theme());
  const nlohmann::json expected_light = {
      {"id", "0"},
      {"name", "Default"},
      {"appearance", "light"},
      {"prompt", "Search apps and commands"},
      {"frame", "vantrel"},
      {"filename", "default"},
      {"auxClasses", {"light-mode"}},
      {"rightSideInfo", "item_type"},
      {"colorTheme", "#A6A6A6"},
      {"outerBorder", "#8585858a"},
      {"background1", "#c8c8c814"},
      {"background2", "#c8c8c814"},
      {"caretColor", "#1555bd"},
      {"edges", "#777"},
      {"topLine", "#777"},
      {"iconColor", "#777"},
      {"controlBarTopEdge", "#777"},
      {"controlBar", "#9F9F9F33"},
      {"placeholderText", "#8e8e8ed0"},
      {"variables", "#2196f3"},
      {"text1", "#242424"},
      {"text2", "#444"},
      {"text3", "#2196f3"},
      {"text4", "#858585cc"},
      {"text5", "#ddd"},
      {"text6", "#A8A7AC"},
      {"linkPreviewText", "#ccc"},
      {"linkPreviewTextHover", "#fff"},
      {"codeText", ""},
      {"codeBg", ""},
      {"selection", "#619be2"},
      {"itemHover", "#0000000f"},
      {"highlightedItem", "#8585858a"},
      {"transparency", 1},
  };
  const nlohmann::json expected_dark = {
      {"id", "1"},
      {"name", "Default"},
      {"appearance", "dark"},
      {"prompt", "Search apps and commands"},
      {"frame", "vantrel"},
      {"filename", "default"},
      {"auxClasses", {""}},
      {"rightSideInfo", "item_type"},
      {"colorTheme", "#1555bd"},
      {"outerBorder", "#8585858a"},
      {"background1", "#00000013"},
      {"background2", "#00000013"},
      {"caretColor", "#f5f5f5"},
      {"edges", "#8585858a"},
      {"topLine", "#8585858a"},
      {"iconColor", "#8585858a"},
      {"controlBarTopEdge", "#8585858a"},
      {"controlBar", "#282a2b80"},
      {"placeholderText", "#8e8e8ed0"},
      {"variables", "#2196f3"},
      {"text1", "#f5f5f5"},
      {"text2", "#bbb"},
      {"text3", "#2196f3"},
      {"text4", "#858585cc"},
      {"text5", "#ddd"},
      {"text6", "#A8A7AC"},
      {"linkPreviewText", "#ccc"},
      {"linkPreviewTextHover", "#fff"},
      {"codeText", ""},
      {"codeBg", ""},
      {"selection", "#619be2"},
      {"itemHover", "#ffffff1a"},
      {"highlightedItem", "#8585858a"},
      {"transparency", 1},
  };
  EXPECT_EQ(light, expected_light);
  EXPECT_EQ(dark, expected_dark);
  // One empty class name is written as [""], while an empty list would give [].
  EXPECT_EQ(sorvane::write_json_compact(dark["auxClasses"]), "[\"\"]");
  EXPECT_EQ(&default_dark_theme(), &default_dark_theme());  // made once
}

class ThemeFilesTest : public SettingsEnvTest {};

TEST_F(ThemeFilesTest, FindCustomTheme) {
  // The themes directory does not exist yet, which gives a different error from a directory
  // without a match.
  EXPECT_EQ(find_custom_theme("a").error(), "Themes directory not found");

  const auto themes = data / "themes";
  std::filesystem::create_directories(themes);
  EXPECT_EQ(find_custom_theme("a").error(), "Custom theme not found");

  // The id would match the "upper" case below; only the capital extension keeps this file out.
  write_file(themes / "capital.JSON", R"({"id": "upper", "name": "Upper"})");
  // A theme is found by its id alone, so the missing name does not matter here, although
  // read_valid_theme_file refuses such a file.
  write_file(themes / "no_name.json", R"({"id": "plain"})");
  write_file(themes / "number.json", R"({"id": 7, "name": "Seven"})");
  // This file and list.json also contain "plain"; neither may stop the search or be returned in
  // place of no_name.json.
  write_file(themes / "broken.json", R"({"id": "plain",)");
  write_file(themes / "notes.txt", R"({"id": "text"})");
  write_file(themes / "list.json", R"(["plain"])");
  // The id is compared as a string and by exact case: "7" does not match the number 7, and "PLAIN"
  // does not match "plain".
  struct Case {
    const char* id;
    const char* found;  // the file's "id" found, or the error
    bool ok;
  } cases[] = {
      {"plain", "plain", true},
      {"upper", "Custom theme not found", false},
      {"7", "Custom theme not found", false},
      {"text", "Custom theme not found", false},
      {"PLAIN", "Custom theme not found", false},
  };
  for (const auto& c : cases) {
    auto found = find_custom_theme(c.id);
    ASSERT_EQ(found.ok(), c.ok) << c.id;
    if (c.ok) {
      EXPECT_EQ((*found)["id"], c.found);
      // The whole object is compared, to show that no name or other theme key is filled in.
      EXPECT_EQ(*found, nlohmann::json::parse(R"({"id": "plain"})"));  // as stored
    } else {
      EXPECT_EQ(found.error(), c.found) << c.id;
    }
  }
}

// A valid file needs the .json extension in lower case, an id of whatever type (the number 3
// passes) and a string name that is not blank. The blank case holds a space, a tab and a no-break
// space, which all count as blank. The byte E9 in the latin1 case is not valid UTF-8 where it
// stands, so that file is refused as well.
TEST_F(ThemeFilesTest, ValidThemeFile) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  } cases[] = {
      {"ok.json", R"({"id": 3, "name": "Ocean"})", true},
      {"no_id.json", R"({"name": "Ocean"})", false},
      {"no_name.json", R"({"id": "x"})", false},
      {"blank.json", "{\"id\": \"x\", \"name\": \" \\t\\u00a0\"}", false},
      {"number_name.json", R"({"id": "x", "name": 5})", false},
      {"upper.JSON", R"({"id": "x", "name": "Ocean"})", false},
      {"broken.json", R"({"id": "x", "name": "Ocean")", false},
      {"latin1.json", "{\"id\": \"x\", \"name\": \"caf\xe9\"}", false},
  };
  for (const auto& c : cases) {
    // The files lie directly in root: the check takes a path and does not depend on the themes
    // directory.
    write_file(root / c.name, c.text);
    EXPECT_EQ(read_valid_theme_file(root / c.name).has_value(), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace application_settings
